// Writes a JSON text of an object tree into a text log, piece by piece.
#pragma once
#include <string>
#include <vector>

#include "Export.h"
#include "Log.h"

namespace VQ {

class CObject;

class CJsonLog {
 public:
  CJsonLog() = default;
  virtual ~CJsonLog();

  void AddNewLine();
  void EnterObjectScope();
  void LeaveObjectScope();

  void Log(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Log(const char* name, const CObject* object);
  void Log(const char* name, const std::vector<CObject*>& objects);
  void Log(const char* name, const std::vector<std::string>& texts);
  void Log(const char* name, const std::string& text);

  // Any list of object pointers (counted or plain) of a class.
  template <class List>
  void LogObjects(const char* name, const List& list) {
    std::vector<CObject*> objects;
    objects.reserve(list.size());
    for (const auto& element : list) objects.push_back(element);
    Log(name, objects);
  }

  const CLog& GetText() const { return m_kText; }
  bool Save(const char* path) const { return m_kText.Save(path); }

 private:
  void MarkWritten();
  void Piece(const char* text) { m_kText.Append(text); }
  void Quoted(const std::string& value);

  std::vector<bool> m_kScopes;
  CLog m_kText;
};

// A value made safe inside a JSON string: quotes, backslashes and control
// characters escaped; anything else unchanged.
std::string JsonEscape(const std::string& value);

}  // namespace VQ
