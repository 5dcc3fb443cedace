#pragma once
// Every tag name the engine knows, in registration order; names on one line share a handler.
#include <string_view>
#include <vector>

namespace kadrell {

struct TagGroup {
    std::vector<std::string_view> names;
};

const std::vector<TagGroup>& engineTagGroups();

} // namespace kadrell
