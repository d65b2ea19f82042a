// What the sanitized test programs add to the sanitizers' own handling (report_guard.cpp).
#pragma once

namespace sv::test {

// True once any thread has started a sanitizer report; the process ends with that report.
bool sanitizer_report_under_way();

}  // namespace sv::test
