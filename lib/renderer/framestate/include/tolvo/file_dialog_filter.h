#pragma once

#include <string>
#include <utility>

namespace Tolvo {

// One filter of a file dialog: its name and a comma-separated list of extensions without dots
// ("zip,rtz"). Texts are UTF-8.
struct FileDialogFilter {
    std::string description;
    std::string extensions;

    FileDialogFilter(std::string description, std::string extensions)
        : description(std::move(description)), extensions(std::move(extensions)) {}
};

} // namespace Tolvo
