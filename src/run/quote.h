#pragma once

#include <string>
#include <string_view>

namespace marlix {

// Quotes `text` between double quotes for messages: backslash before " and
// \, \a \b \f \n \r \t \v, \xNN for other ASCII controls and invalid bytes,
// \uNNNN or \UNNNNNNNN for non-printable characters; printable characters
// (Unicode letters, marks, numbers, punctuation, symbols, ASCII space) stay.
std::string quoteText(std::string_view text);

}  // namespace marlix
