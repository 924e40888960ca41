/*
 * Records dependencies between options by schema index, in two maps: from an option to its
 * dependents, and from a dependent to the values it accepts. Evaluation follows the first and then
 * the second.
 */
#include "vesk/config/config_schema.h"

#include <algorithm>

namespace vesk::config {

void ConfigSchema::add_dependency(ConfigOptionDependencies& table, uint64_t dependent_index,
                                  uint64_t dependency_index, const std::vector<ConfigValue>& values) {
    table.dependents_by_option[dependency_index].insert(dependent_index);
    // There is one list per dependent, so a later call for the same dependent replaces it.
    table.values_by_dependent[dependent_index] = values;
}

std::map<uint64_t, bool> ConfigSchema::evaluate_dependencies(const ConfigOptionDependencies& table, uint64_t index,
                                                             const ConfigValue& value) {
    std::map<uint64_t, bool> result;
    auto dependents = table.dependents_by_option.find(index);
    if (dependents == table.dependents_by_option.end()) {
        return result;
    }
    for (uint64_t dependent : dependents->second) {
        auto values = table.values_by_dependent.find(dependent);
        // If option 1 has dependent 4 with accepted values 2 and 3, the value 3 gives {4: true}
        // and 5 gives {4: false}. The held types must match too.
        result[dependent] = values != table.values_by_dependent.end() &&
                            std::find(values->second.begin(), values->second.end(), value) != values->second.end();
    }
    return result;
}

} // namespace vesk::config
