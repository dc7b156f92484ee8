// The three ways a field list gives a record's size and bytes must agree
// for every saved class: each codec's Put (the save into room made for the
// whole record) writes exactly the bytes its Write (the save through the
// stream) writes, and as many as its Size counts. One table of every class
// the factory registry holds, each instance populated through its own
// field list (no field left at its default, no list or string empty), so
// that a changed field cannot make them drift apart unnoticed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "Bool.h"
#include "DummyCommand.h"
#include "DynamicData.h"
#include "FieldList.h"
#include "InputTensors.h"
#include "MemoryCopy.h"
#include "OutputTensors.h"
#include "Program.h"
#include "StaticData.h"
#include "UpdateBool.h"
#include "cl/CLCommands.h"

namespace {

using VQ::CObject;
using VQ::CPointer;
using VQ::CStream;
using VQ::FieldCodec;
using VQ::Json;

template <class T>
struct Unfillable : std::false_type {};

// A new object for a reference to T.
template <class T>
T* NewTarget() {
  if constexpr (std::is_same_v<T, VQ::CCommand>)
    return new VQ::CDummyCommand();
  else
    return new T();
}

// Gives every field a value of its own through the field list.
struct CFiller {
  uint64_t next = 1;

  template <class T>
  void operator()(const char*, T& value, Json, int = -1) {
    Fill(value);
  }
  template <class T>
  void Dump(const char*, const T&, Json) {}

  template <class T>
  void Fill(T& value) {
    if constexpr (VQ::IsObjectPointer<T>::value) {
      value = NewTarget<typename VQ::RefTarget<T>::type>();
    } else if constexpr (std::is_same_v<T, bool>) {
      value = true;
    } else if constexpr (std::is_pointer_v<T>) {
      value = reinterpret_cast<T>(static_cast<uintptr_t>(0x1000 + next++));
    } else if constexpr (std::is_enum_v<T> || std::is_arithmetic_v<T>) {
      value = static_cast<T>(next++);
    } else {
      static_assert(Unfillable<T>::value, "a field type this test cannot fill: teach CFiller");
    }
  }
  void Fill(std::string& text) { text = "text " + std::to_string(next++); }
  void Fill(VQ::CByteBlock& block) {
    const uint64_t value = next++;
    block.m_kBytes.assign(5 + value % 7, static_cast<unsigned char>(value));
  }
  template <class T, class Alloc>
  void Fill(std::vector<T, Alloc>& list) {
    list.resize(2);
    for (T& element : list) Fill(element);
  }
  template <class T, size_t N>
  void Fill(T (&values)[N]) {
    for (T& value : values) Fill(value);
  }
  template <class A, class B>
  void Fill(std::pair<A, B>& pair) {
    Fill(pair.first);
    Fill(pair.second);
  }
  void Fill(VQ::CFlagValue& flag) { flag.m_bValue = true; }
  void Fill(VQ::CDeviceMaps& maps) {
    for (const char* name : {"device one", "device two"}) {
      maps.m_kIds[name] = reinterpret_cast<cl_device_id>(static_cast<uintptr_t>(0x1000 + next++));
      maps.m_kVersions[name] = "OpenCL " + std::to_string(next++);
    }
  }
  void Fill(VQ::CBinaryList& list) { list.m_kList = {{1, 2, 3}, {static_cast<uint8_t>(next++)}}; }
  void Fill(VQ::CArgValueField& field) {
    const unsigned char value[13] = {7, 7, 7, static_cast<unsigned char>(next++)};
    VQ::CCLSetKernelArg& command = field.m_kCommand;
    command.Record(command.GetCLKernel(), command.GetIndex(), sizeof(value), value);
  }
  void Fill(VQ::CWorkSizeField& field) {
    const size_t values[2] = {static_cast<size_t>(next++), static_cast<size_t>(next++)};
    field.m_kSizes.Set(field.m_iList, values, 2);
  }
  void Fill(VQ::CWaitListField& field) { Fill(Extras(field.m_pkExtras).m_kEventWaitList); }
  void Fill(VQ::CGoldenField& field) {
    std::vector<VQ::CGoldenPair>& pairs = Extras(field.m_pkExtras).m_kGoldenData.m_kPairs;
    pairs.resize(2);
    for (VQ::CGoldenPair& pair : pairs) {
      Fill(pair.m_mem);
      Fill(pair.m_kData);
    }
  }
  template <class T>
  void Fill(VQ::CIdReferences<T>& references) {
    for (int32_t id : {3, 5}) references.Set(id, NewTarget<T>());
  }
  template <class T>
  void Fill(VQ::CRecordsById<T>& records) {
    for (int32_t id : {2, 4}) records.m_kRecords[id] = NewTarget<T>();
  }

 private:
  static VQ::CLaunchExtras& Extras(std::unique_ptr<VQ::CLaunchExtras>& extras) {
    if (!extras) extras.reset(new VQ::CLaunchExtras());
    return *extras;
  }
};

// Writes each field through the stream, checking it against its Size and
// its Put (where the codec has one), and that it is not all zero bytes.
struct CFieldChecker {
  CStream& stream;
  std::string* failures;

  template <class T>
  void operator()(const char* key, const T& value, Json, int = -1) {
    const char* before = stream.Cursor();
    FieldCodec<T>::Write(stream, value);
    const std::string written(before, static_cast<size_t>(stream.Cursor() - before));
    const int64_t size = FieldCodec<T>::Size(value);
    if (static_cast<int64_t>(written.size()) != size)
      Fail(key, "Write wrote " + std::to_string(written.size()) + " bytes, Size counts " + std::to_string(size));
    if (written.find_first_not_of('\0') == std::string::npos) Fail(key, "holds its default");
    if constexpr (VQ::HasPut<T>::value) {
      std::string room(written.size() + 64, '\x5a');
      char* end = FieldCodec<T>::Put(&room[0], value);
      if (end - room.data() != size)
        Fail(key, "Put wrote " + std::to_string(end - room.data()) + " bytes, Size counts " + std::to_string(size));
      else if (room.compare(0, written.size(), written) != 0)
        Fail(key, "Put wrote other bytes than Write");
    }
  }
  template <class T>
  void Dump(const char*, const T&, Json) {}

  void Fail(const char* key, const std::string& what) { *failures += std::string(key) + ": " + what + "; "; }
};

// Saves the fields of a populated object as its record would hold them,
// after a frame of its own: through each codec's Write with the checks
// above, or as the class's save does (SaveFields: one room for all).
class CCarrier : public CObject {
 public:
  static const VQ::CRTTI ms_kRTTI;
  CCarrier(std::function<int64_t()> size, std::function<void(CStream&)> save)
      : m_fnSize(std::move(size)), m_fnSave(std::move(save)) {}
  const VQ::CRTTI* GetRTTI() const override { return &ms_kRTTI; }
  bool RegisterUniqueObject(CStream& stream) override {
    if (!CObject::RegisterUniqueObject(stream)) return false;
    stream.AddRegisteredBytes(m_fnSize());
    return true;
  }
  void Save(CStream& stream) override {
    CObject::Save(stream);
    m_fnSave(stream);
  }
  int GetDiskUsed() const override { return CObject::GetDiskUsed() + static_cast<int>(m_fnSize()); }

 private:
  std::function<int64_t()> m_fnSize;
  std::function<void(CStream&)> m_fnSave;
};
const VQ::CRTTI CCarrier::ms_kRTTI("CCarrier", &CObject::ms_kRTTI);

// The field bytes of one save of the carrier (its record after the
// top-level marker and the frame, which holds the carrier's own address),
// into a buffer with room to spare (so that a Put past its size shows as a
// failed save); false when the save failed.
bool SaveCarrier(CCarrier* carrier, std::string& fields) {
  CPointer<CObject> held = carrier;
  int size = 0;
  {
    CStream measure;
    measure.Insert(carrier);
    size = measure.Size();
  }
  if (size <= 0) return false;
  CStream stream;
  stream.Insert(carrier);
  std::vector<char> buffer(static_cast<size_t>(size) + 4096, '\x5a');
  const size_t before = CStream::ms_uCountBytes + std::strlen(CStream::ms_szTopLevel) +
                        static_cast<size_t>(carrier->CObject::GetDiskUsed());
  if (!stream.SaveToBuffer(buffer.data(), size) || static_cast<size_t>(size) < before) return false;
  fields.assign(buffer.data() + before, static_cast<size_t>(size) - before);
  return true;
}

struct CRow {
  std::string m_kName;
  std::function<void(std::string& failures)> m_fnCheck;
};

template <class C>
CRow Row(const char* name) {
  return {
      name, [](std::string& failures) {
        CPointer<C> object = new C();
        CFiller filler;
        object->Fields(filler);
        const auto size = [object] { return VQ::SizeFields(*object.Get()); };
        std::string written, put;
        if (!SaveCarrier(new CCarrier(size,
                                      [object, &failures](CStream& stream) {
                                        CFieldChecker checker{stream, &failures};
                                        object->Fields(checker);
                                      }),
                         written))
          failures += "the save through Write failed; ";
        if (!SaveCarrier(new CCarrier(size, [object](CStream& stream) { VQ::SaveFields(*object.Get(), stream); }), put))
          failures += "the save as the class saves failed; ";
        if (put != written) failures += "the class's save wrote other bytes than the fields' Write; ";
        if (static_cast<int64_t>(written.size()) != size()) failures += "the record's fields are not Size long; ";
      }};
}

std::vector<CRow> Rows() {
  std::vector<CRow> rows = {
      Row<VQ::CProgram>("CProgram"),
      Row<VQ::CMemoryCopy>("CMemoryCopy"),
      Row<VQ::CStaticData>("CStaticData"),
      Row<VQ::CDynamicData>("CDynamicData"),
      Row<VQ::CInputTensors>("CInputTensors"),
      Row<VQ::COutputTensors>("COutputTensors"),
      Row<VQ::CUpdateBool>("CUpdateBool"),
      Row<VQ::CDummyCommand>("CDummyCommand"),
      Row<VQ::CBool>("CBool"),
  };
#define VQ_CL_CLASS(Class) rows.push_back(Row<VQ::Class>(#Class));
#include "cl/CLCommands.def"
#undef VQ_CL_CLASS
  return rows;
}

}  // namespace

TEST(FieldCodecs, PutWritesWhatWriteWritesAndSizeCountsForEverySavedClass) {
  std::set<std::string> registered;
  for (const auto& entry : *VQ::CObject::ms_pkFactory)
    if (entry.first != "CObject") registered.insert(entry.first);
  std::set<std::string> covered;
  for (const CRow& row : Rows()) {
    SCOPED_TRACE(row.m_kName);
    covered.insert(row.m_kName);
    std::string failures;
    row.m_fnCheck(failures);
    EXPECT_EQ(failures, "");
  }
  EXPECT_EQ(covered, registered) << "every class of the factory registry has a row, and only those";
  EXPECT_EQ(covered.size(), 49u);
}
