#include "ZembKit/core/Localization/ZembText.hpp"

#include "ZembKit/core/Localization/ZembLocalizationStore.hpp"

std::string zembText(std::string_view en, std::string_view tr, std::optional<std::string_view> key,
                     ZembLanguage language) {
    return ZembLocalizationStore::shared().resolve(key, en, tr, language);
}

std::string zembTemplate(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string text;
    text.reserve(pattern.size());
    std::size_t position = 0;
    while (position < pattern.size()) {
        const std::size_t open = pattern.find('{', position);
        if (open == std::string_view::npos)
            break;
        std::size_t close = open + 1;
        while (close < pattern.size() && pattern[close] >= '0' && pattern[close] <= '9')
            ++close;
        text.append(pattern.substr(position, open - position));
        // "{n}" with a value of that number; anything else stays as written
        if (close > open + 1 && close - open <= 4 && close < pattern.size() && pattern[close] == '}') {
            const std::size_t index = std::stoul(std::string(pattern.substr(open + 1, close - open - 1)));
            if (index < values.size()) {
                text.append(*(values.begin() + index));
                position = close + 1;
                continue;
            }
        }
        text.push_back('{');
        position = open + 1;
    }
    text.append(pattern.substr(position));
    return text;
}
