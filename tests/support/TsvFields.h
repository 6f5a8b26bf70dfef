#pragma once

#include <string>
#include <vector>

namespace kaldrani::testing {

// The TAB-separated fields of one line, empty ones included.
inline std::vector<std::string> tsvFields(const std::string& line)
{
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const auto tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return out;
        start = tab + 1;
    }
}

} // namespace kaldrani::testing
