#include "fault_io.h"

#include <array>
#include <utility>

fault_kind fault_kind_named(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, fault_kind>, 27> kinds = {{
      {"read_fails", fault_kind::read_fails},
      {"read_fails_once", fault_kind::read_fails_once},
      {"read_short", fault_kind::read_short},
      {"read_interrupted", fault_kind::read_interrupted},
      {"write_fails", fault_kind::write_fails},
      {"write_fails_once", fault_kind::write_fails_once},
      {"write_short", fault_kind::write_short},
      {"write_interrupted", fault_kind::write_interrupted},
      {"close_fails", fault_kind::close_fails},
      {"killed", fault_kind::killed},
      {"interrupted_in_set_up", fault_kind::interrupted_in_set_up},
      {"sigint_in_writing", fault_kind::sigint_in_writing},
      {"sigterm_in_writing", fault_kind::sigterm_in_writing},
      {"sighup_in_writing", fault_kind::sighup_in_writing},
      {"read_ahead_fails", fault_kind::read_ahead_fails},
      {"read_ahead_fails_once", fault_kind::read_ahead_fails_once},
      {"read_ahead_short", fault_kind::read_ahead_short},
      {"read_ahead_interrupted", fault_kind::read_ahead_interrupted},
      {"killed_at_flush", fault_kind::killed_at_flush},
      {"calls_recorded", fault_kind::calls_recorded},
      {"rename_fails", fault_kind::rename_fails},
      {"file_flush_fails", fault_kind::file_flush_fails},
      {"signal_at_link", fault_kind::signal_at_link},
      {"signal_at_rename", fault_kind::signal_at_rename},
      {"mode_refused", fault_kind::mode_refused},
      {"access_list_unreadable", fault_kind::access_list_unreadable},
      {"write_and_close_fail", fault_kind::write_and_close_fail},
  }};
  for (const auto& [kind_name, kind] : kinds) {
    if (kind_name == name) {
      return kind;
    }
  }
  return fault_kind::none;
}

fault_plan plan;

void inject_fault(fault_kind kind, std::size_t offset) {
  plan = {};
  plan.kind = kind;
  plan.offset = offset;
}
