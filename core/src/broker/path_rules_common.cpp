/*
 * Maps each path error to the Korean sentence shown to the user.
 */
#include "broker/path_rules.hpp"

std::string_view path_error_text(PathError error) {
  switch (error) {
    case PathError::Empty: return "경로가 비어 있습니다.";
    case PathError::NotAbsolute: return "전체 경로(예: C:\\Users\\...)만 받습니다.";
    case PathError::NotFound: return "존재하지 않는 경로입니다.";
  }
  return "존재하지 않는 경로입니다.";
}
