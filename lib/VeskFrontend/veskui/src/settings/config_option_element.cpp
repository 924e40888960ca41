/*
 * Draws one row per configuration option: a base class with the label, hover reporting and
 * visibility, and a subclass each for enum, number, string and bool. A user's edit leaves through
 * on_option_change as an option id and a ConfigValue; the rows hold a const Config and do not
 * write to it. The other way round, the update methods read the Config again and push the result
 * into the control. The owner therefore has to call them when the Config changes by other means.
 */
#include "veskui/config_option_element.h"

#include "veskui/label.h"
#include "veskui/radio.h"
#include "veskui/slider.h"
#include "veskui/text_input.h"
#include "veskui/theme.h"
#include "veskui/toggle.h"

namespace veskui {

using vesk::config::ConfigOptionBoolData;
using vesk::config::ConfigOptionEnumData;
using vesk::config::ConfigOptionNumberData;
using vesk::config::ConfigValue;

// ---- ConfigOptionElement ----------------------------------------------------------------------

ConfigOptionElement::ConfigOptionElement(ResourceId id, Element* parent, std::string option_id_in,
                                         uint64_t option_index, const vesk::config::Config* config,
                                         ChangeCallback on_change, HoverCallback on_hover)
    : Element(id, parent, event_mask(EventType::Focus) | event_mask(EventType::Hover), "div", false),
      option_id(std::move(option_id_in)), option_index(option_index), config(config),
      on_option_change(std::move(on_change)), on_option_hover(std::move(on_hover)) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_padding(12, Unit::Dp);
    set_height_auto();
    set_width(100, Unit::Percent);
    set_as_navigation_container(NavigationType::Auto);
    const std::string& name = option().name;
    name_label = create_element<Label>(get_current_context(), this, name, 4);
    // An unnamed option gets no gap under its label and loses the 12 dp top padding, so its
    // control moves up into the space.
    if (!name.empty()) {
        name_label->set_margin_bottom(8, Unit::Dp);
    } else {
        set_padding_top(0, Unit::Dp);
    }
    update_visibility();
}

ConfigOptionElement::~ConfigOptionElement() = default;

// Where changes need confirming, the pending value is shown, so an edit stays visible before it is
// applied. The callers read the result with std::get, which throws if the stored type does not
// match the row's type.
ConfigValue ConfigOptionElement::shown_value() const {
    return config->get_requires_confirmation() ? config->get_temp_option_value(option_id)
                                               : config->get_option_value(option_id);
}

void ConfigOptionElement::update_visibility() {
    const bool hidden = config->is_option_hidden(option_index);
    set_display(hidden ? Display::None : Display::Flex);
    // A hidden row is disabled as well as taken out of the layout.
    set_enabled(!hidden);
}

void ConfigOptionElement::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Hover:
        if (std::get<EventHover>(event.payload).active) {
            report_hover();
        }
        break;
    case EventType::Focus:
        // Focus reports the option just as hovering does, so moving through the list without a
        // pointer also brings up its description. Losing focus does nothing here.
        if (std::get<EventFocus>(event.payload).active) {
            report_hover();
            scroll_into_view(false);
        }
        break;
    default:
        break;
    }
}

// ---- ConfigOptionEnum -------------------------------------------------------------------------

ConfigOptionEnum::ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                   const vesk::config::Config* config, ChangeCallback on_change,
                                   HoverCallback on_hover)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(on_change),
                          std::move(on_hover)) {
    const ContextId context = get_current_context();
    Element* row = context.create_element(this, 0, "div", false);
    row->set_display(Display::Flex);
    row->set_flex_direction(FlexDirection::Row);
    row->set_align_items(AlignItems::Center);
    row->set_justify_content(JustifyContent::FlexStart);
    row->set_width(100, Unit::Percent);
    row->set_gap(12, Unit::Dp);
    // Replaces the margin the base constructor chose, whether or not the option has a name.
    name_label->set_margin_bottom(4, Unit::Dp);

    radio = create_element<Radio>(context, row);
    // The radio reports its focus through this callback, which passes it on as a hover of the
    // whole option.
    radio->set_focus_callback([this](bool focused) {
        if (focused) {
            report_hover();
        }
    });
    radio->add_index_changed_callback([this](uint32_t index) {
        const auto& choices = std::get<ConfigOptionEnumData>(option().data).options;
        // An index equal to the number of choices means that none is chosen, as update_value sets
        // it, and must not be reported as an edit. With three choices, 0 to 2 go through and 3 is
        // dropped.
        if (index < choices.size()) {
            // What is sent is the value of the choice, which need not equal its position.
            on_option_change(this->option_id, ConfigValue(choices[index].value));
        }
    });
    // Below the choices: a note beside them squeezed into whatever width the row left.
    status_label = create_element<Label>(context, this, "", 6);
    status_label->set_color_theme(static_cast<int>(ThemeColor::Primary));
    // The choices have to exist before the updates below, which select one by index and walk the
    // radio's list to enable them.
    for (const auto& choice : std::get<ConfigOptionEnumData>(option().data).options) {
        radio->add_option(choice.name);
    }
    update_value();
    update_status_text();
    update_disabled_values();
}

ConfigOptionEnum::~ConfigOptionEnum() = default;

// Finds the position of the shown value by linear search and stops one past the end if nothing
// matches. With values 10, 20 and 30 and 20 shown, the index is 1; for a disabled option it is 3.
void ConfigOptionEnum::update_value() {
    const auto& choices = std::get<ConfigOptionEnumData>(option().data).options;
    const ConfigValue value = shown_value();
    size_t index = 0;
    // An option that is not available offers no choice, so none shows as chosen.
    while (index < choices.size() && (option_disabled() || value != ConfigValue(choices[index].value))) {
        ++index;
    }
    radio->set_index(static_cast<uint32_t>(index));
}

void ConfigOptionEnum::update_status_text() { status_label->set_text(config->get_option_status_text(option_index)); }

void ConfigOptionEnum::update_disabled_values() {
    const bool all_disabled = option_disabled();
    const std::vector<RadioOption*>& choices = radio->get_options();
    for (size_t i = 0; i < choices.size(); ++i) {
        // Choices are asked by position; the only caller that disables them uses values equal to
        // their positions.
        choices[i]->set_enabled(!all_disabled && !config->is_enum_value_disabled(option_index, static_cast<uint32_t>(i)));
    }
    // Comes last so that the selection follows the option's state: cleared when the option is
    // disabled, looked up again when it is enabled.
    update_value();
}

// ---- ConfigOptionNumber -----------------------------------------------------------------------

ConfigOptionNumber::ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                       const vesk::config::Config* config, ChangeCallback on_change,
                                       HoverCallback on_hover)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(on_change),
                          std::move(on_hover)) {
    // std::get throws if the option's data is not of the number kind, so this class must be
    // created only for Number options.
    const ConfigOptionNumberData& number = std::get<ConfigOptionNumberData>(option().data);
    slider = create_element<Slider>(get_current_context(), this, number.percent ? SliderType::Percent : SliderType::Decimal);
    slider->set_width(100, Unit::Percent);
    slider->set_max_width(512, Unit::Dp);
    // Range, step and precision go in before update_value, so the first value meets a slider that
    // is already set up.
    slider->set_min_value(number.min);
    slider->set_max_value(number.max);
    slider->set_step_value(number.step);
    slider->set_precision(number.precision);
    // The value travels as a double, the type update_value expects to read back.
    slider->add_value_changed_callback([this](double v) { on_option_change(this->option_id, ConfigValue(v)); });
    slider->set_focus_callback([this](bool focused) {
        if (focused) {
            report_hover();
        }
    });
    update_value();
    update_disabled();
}

ConfigOptionNumber::~ConfigOptionNumber() = default;

void ConfigOptionNumber::update_value() { slider->set_value(std::get<double>(shown_value())); }

// Acts on the row itself, whereas the string and bool rows switch only their control.
void ConfigOptionNumber::update_disabled() { set_enabled(!option_disabled()); }

// ---- ConfigOptionString -----------------------------------------------------------------------

ConfigOptionString::ConfigOptionString(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                       const vesk::config::Config* config, ChangeCallback on_change,
                                       HoverCallback on_hover)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(on_change),
                          std::move(on_hover)) {
    name_label->set_margin_bottom(4, Unit::Dp);
    text_input = create_element<TextInput>(get_current_context(), this, true);
    text_input->set_width(100, Unit::Percent);
    text_input->set_max_width(100, Unit::Percent);
    // Filled in before the change callback is added, so the initial text is not reported as an
    // edit by the user.
    update_value();
    text_input->add_text_changed_callback(
        [this](const std::string& text) { on_option_change(this->option_id, ConfigValue(text)); });
    text_input->set_focus_callback([this](bool focused) {
        if (focused) {
            report_hover();
        }
    });
}

ConfigOptionString::~ConfigOptionString() = default;

// Replaces the whole text of the field with the shown value, which has to hold a std::string.
void ConfigOptionString::update_value() { text_input->set_text(std::get<std::string>(shown_value())); }

void ConfigOptionString::update_disabled() { text_input->set_enabled(!option_disabled()); }

// ---- ConfigOptionBool -------------------------------------------------------------------------

ConfigOptionBool::ConfigOptionBool(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                   const vesk::config::Config* config, ChangeCallback on_change,
                                   HoverCallback on_hover)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(on_change),
                          std::move(on_hover)) {
    name_label->set_margin_bottom(4, Unit::Dp);
    toggle = create_element<Toggle>(get_current_context(), this, ToggleSize::Small);
    // As with the text field, the starting state is set before the callback is attached, so it
    // does not count as an edit.
    update_value();
    toggle->add_checked_callback([this](bool checked) { on_option_change(this->option_id, ConfigValue(checked)); });
}

ConfigOptionBool::~ConfigOptionBool() = default;

void ConfigOptionBool::update_value() { toggle->set_checked(std::get<bool>(shown_value())); }

// Only the toggle is switched, so the row itself can still take hover and show its description.
void ConfigOptionBool::update_disabled() { toggle->set_enabled(!option_disabled()); }

} // namespace veskui
