#include "fault_io.h"

fault_plan plan;

void inject_fault(fault_kind kind, std::size_t offset) {
  plan = {};
  plan.fault = &properties_of(kind);
  plan.offset = offset;
}
