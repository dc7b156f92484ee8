/*
 * Writes JSON text piece by piece, placing commas by a stack of flags, one per open object or
 * array, that tell whether the scope already holds an entry. AddNewLine reads the top flag before
 * an entry and MarkWritten sets it after. Entering and leaving must pair up, as each pushes or
 * pops one flag.
 */
#include "JsonLog.h"

#include <cstdarg>
#include <cstdio>

#include "Object.h"

namespace VQ {

std::string JsonEscape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // As a signed char, a byte from 0x80 up would be negative and pass the test below 0x20;
    // unsigned, UTF-8 text is copied unchanged.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char code[8];
      std::snprintf(code, sizeof(code), "\\u%04x", u);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

CJsonLog::~CJsonLog() = default;

void CJsonLog::MarkWritten() {
  if (!m_kScopes.empty()) m_kScopes.back() = true;
}

void CJsonLog::AddNewLine() {
  if (m_kScopes.empty()) return;
  Piece(m_kScopes.back() ? ",\n" : "\n");
}

void CJsonLog::EnterObjectScope() {
  AddNewLine();
  Piece("{");
  m_kScopes.push_back(false);
}

void CJsonLog::LeaveObjectScope() {
  Piece("\n");
  Piece("}");
  // Drops the closed scope's own flag; the enclosing scope's flag is left for the caller to set.
  if (!m_kScopes.empty()) m_kScopes.pop_back();
}

void CJsonLog::Quoted(const std::string& value) { m_kText.Log("\"%s\"", JsonEscape(value).c_str()); }

void CJsonLog::Log(const char* name, const char* format, ...) {
  AddNewLine();
  m_kText.Log("\"%s\" : ", name);
  va_list args;
  va_start(args, format);
  // Formatting comes before escaping, so quotes brought in by the arguments are escaped too.
  std::string value = FormatV(format, args);
  va_end(args);
  Quoted(value);
  MarkWritten();
}

void CJsonLog::Log(const char* name, const CObject* object) {
  AddNewLine();
  if (!object) {
    m_kText.Log("\"%s\" : \"nullptr\"", name);
  } else {
    m_kText.Log("\"%s\" : ", name);
    Piece("\n");
    // The nested object follows the name with no separator of its own.
    Piece("{");
    m_kScopes.push_back(false);
    object->Log(*this);
    LeaveObjectScope();
  }
  MarkWritten();
}

void CJsonLog::Log(const char* name, const std::vector<CObject*>& objects) {
  AddNewLine();
  m_kText.Log("\"%s\" : ", name);
  Piece("\n[");
  m_kScopes.push_back(false);
  for (const CObject* object : objects) {
    if (object) {
      object->DumpLog(*this);
    } else {
      // A null entry becomes an empty object, so later elements keep their index.
      EnterObjectScope();
      LeaveObjectScope();
    }
    MarkWritten();
  }
  m_kScopes.pop_back();
  Piece("\n]");
  MarkWritten();
}

void CJsonLog::Log(const char* name, const std::vector<std::string>& texts) {
  AddNewLine();
  m_kText.Log("\"%s\" : ", name);
  Piece("\n[");
  m_kScopes.push_back(false);
  for (const std::string& text : texts) {
    AddNewLine();
    Quoted(text);
    MarkWritten();
  }
  m_kScopes.pop_back();
  Piece("\n]");
  MarkWritten();
}

void CJsonLog::Log(const char* name, const std::string& text) {
  // The text "a\nb\n" gives three entries, the last one empty; an empty text gives one empty
  // entry.
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Each line is escaped once, where it is written.
  Log(name, lines);
}

}  // namespace VQ
