// Replies of publishing peers turned into short readable text.
#pragma once

#include <string>
#include <string_view>

namespace sorvane {

/// A reply body as at most 200 characters of plain text followed by "…" when cut, or
/// "an empty response" when nothing visible is left.
std::string summarize_response_body(std::string_view body);

/// Removes markup and decodes the common entities (&lt; &gt; &quot; &#039; &#39; &#8217;
/// &nbsp; and, last, &amp;, so that a doubly escaped entity is decoded only once).
std::string decode_html_entities(std::string_view text);

/// `text` without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace sorvane
