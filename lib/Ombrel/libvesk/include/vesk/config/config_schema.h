#pragma once
#include "vesk/config/config_option.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

namespace vesk::config {

// One dependency table: which options switch which others on (disabled or hidden).
struct ConfigOptionDependencies {
    std::unordered_map<uint64_t, std::unordered_set<uint64_t>> dependents_by_option;
    std::unordered_map<uint64_t, std::vector<ConfigValue>> values_by_dependent;
};

struct ConfigSchema {
    std::vector<ConfigOption> options; // an option's index is its position and never changes
    std::unordered_map<std::string, uint64_t> option_index_by_id;
    ConfigOptionDependencies disable_dependencies;
    ConfigOptionDependencies hide_dependencies;

    // A dependent has one list of values: recording a second dependency replaces the list and
    // leaves the dependent registered under both dependency options.
    static void add_dependency(ConfigOptionDependencies& table, uint64_t dependent_index, uint64_t dependency_index,
                               const std::vector<ConfigValue>& values);
    // For each dependent of option index, whether value is one of the dependent's values;
    // ordered by dependent index.
    static std::map<uint64_t, bool> evaluate_dependencies(const ConfigOptionDependencies& table, uint64_t index,
                                                          const ConfigValue& value);
};

} // namespace vesk::config
