#pragma once
// A command owned by a window: the buttons of the kit's dialogs (and keys,
// and steps of partner texts) run a member function of the window through
// it. A named one is in the registry while it exists, so it can be run by
// name; its one int argument "State" is the button's new value, and only
// values of 0 and above reach the window.

#include <string>
#include <utility>

#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"

template <class Owner>
class CCFW_Button final : public Corvane::ICommand {
public:
    using Handler = void (Owner::*)();
    // An empty name gives "NoCmd", which stays out of the registry.
    CCFW_Button(Owner* owner, Handler handler, std::string name, ITQCom* registry)
        : ICommand(name.empty() ? std::string("NoCmd") : std::move(name), registry ? registry->NewAutoId() : 0, 2),
          m_owner(owner), m_handler(handler), m_registry(GetName() == "NoCmd" ? nullptr : registry) {
        using D = Corvane::CCD_Data<int32_t>;
        AddDataLabel(Corvane::MakeLabel<D>("State", Corvane::kLabelInt32, [](D& d) { return &d.value; }));
        if (m_registry) m_registry->AddCommand(this);
    }
    ~CCFW_Button() override {
        if (m_registry) m_registry->RemoveCommand(this, false);
    }
    Corvane::ICommandData* NewData() override { return new Corvane::CCD_Data<int32_t>(); }
    int Execute(Corvane::ICommandData* data) override {
        const auto* state = dynamic_cast<Corvane::CCD_Data<int32_t>*>(data);
        if (state && state->value >= 0 && m_owner && m_handler) (m_owner->*m_handler)();
        return 0;
    }
    // Runs the command as a click with the given value would.
    int RunWithState(int32_t value) {
        const Corvane::CommandDataPtr data(new Corvane::CCD_Data<int32_t>(value));
        return Run(data.Get());
    }

private:
    Owner* m_owner;
    Handler m_handler;
    ITQCom* m_registry;
};

// The command of a state button owned by a window's record: the button's
// new value goes to the owner's action as it is. It stays out of the
// registry (many records carry the same name), yet its runs are logged and
// recorded as any command's.
template <class Owner>
class CCFW_StateButton final : public Corvane::ICommand {
public:
    using Handler = void (Owner::*)(int32_t);
    CCFW_StateButton(Owner* owner, Handler handler, std::string name, ITQCom* registry)
        : ICommand(std::move(name), registry ? registry->NewAutoId() : 0, 2), m_owner(owner), m_handler(handler) {
        using D = Corvane::CCD_Data<int32_t>;
        AddDataLabel(Corvane::MakeLabel<D>("State", Corvane::kLabelInt32, [](D& d) { return &d.value; }));
    }
    Corvane::ICommandData* NewData() override { return new Corvane::CCD_Data<int32_t>(); }
    int Execute(Corvane::ICommandData* data) override {
        const auto* state = dynamic_cast<Corvane::CCD_Data<int32_t>*>(data);
        if (state && m_owner && m_handler) (m_owner->*m_handler)(state->value);
        return 0;
    }
    int RunWithState(int32_t value) {
        const Corvane::CommandDataPtr data(new Corvane::CCD_Data<int32_t>(value));
        return Run(data.Get());
    }

private:
    Owner* m_owner;
    Handler m_handler;
};
