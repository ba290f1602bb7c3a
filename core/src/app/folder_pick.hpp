#pragma once
// The answer of the folder picker.
#include <string>

struct FolderPickAnswer {
  enum class Kind {
    Chosen,     // `path` holds the local path
    NotLocal,   // the choice is no local path; `path` holds the cause
    Cancelled,  // the user cancelled
    Lost,       // the dialog ended without an answer
  };
  Kind kind = Kind::Lost;
  std::string path;
};
