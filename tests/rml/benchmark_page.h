#pragma once
#include <string>

// The settings-like page both toolkit benchmarks load: a page of 100 rows, each a label, a value
// box and two buttons (502 elements), styled by the given sheet.
inline std::string benchmark_page_rml(const char* style) {
  std::string body = "<div id='page' class='page'>";
  for (int i = 0; i < 100; ++i)
    body += "<div class='row'><div class='label'>Option number " + std::to_string(i) +
            " with a longer description</div><div class='value'>Value</div>"
            "<div class='button'/><div class='button'/></div>";
  body += "</div>";
  return "<rml><head><style>" + std::string(style) + "</style></head><body>" + body + "</body></rml>";
}
