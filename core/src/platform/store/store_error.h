#pragma once

#include <string>

namespace vantrel::store {

// A failure of the key-value store facility. It has two written forms: describe() is the plain
// description for messages ("cannot create temporary file \"/d/.cache.dat.tmp-Ab12Cd\":
// Permission denied"), debug() the structured form for diagnostics
// ("Io { operation: \"create temporary file\", path: \"/d/.cache.dat.tmp-Ab12Cd\", code: 13,
// message: \"Permission denied\" }").
struct StoreError {
  enum class Kind {
    kInvalidName,  // the store name is not a plain file name
    kIo,           // the file system refused an operation
    kSerialize,    // the content could not be written as JSON
  };

  Kind kind = Kind::kIo;
  std::string operation;  // what was being done, e.g. "rename temporary file"
  std::string path;       // the file or name concerned
  int os_error = 0;       // errno for kIo, else 0
  std::string message;    // the cause in words

  std::string describe() const;
  std::string debug() const;
};

}  // namespace vantrel::store
