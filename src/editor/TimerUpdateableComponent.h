#pragma once

// Something the editor's polling timer brings in line with the parameters it
// shows: every parameter-bound control and the keyboard.
class TimerUpdateableComponent
{
public:
    virtual ~TimerUpdateableComponent() = default;

    // Called on every tick while the component is registered (that is, while
    // it is visible). Touches the component only when its parameter changed.
    virtual void updateComponent() {}
};
