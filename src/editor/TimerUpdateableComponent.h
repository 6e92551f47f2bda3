#pragma once

class UIUpdateTimer;

// Something the editor's polling timer brings in line with the parameters it
// shows: every parameter-bound control and the keyboard. It is polled while it
// is visible (each control reports its visibility through followVisibility from
// its setVisible) and leaves the timer when it dies. Without a timer nothing is
// polled.
class TimerUpdateableComponent
{
public:
    virtual ~TimerUpdateableComponent();

    // Called on every tick while the component is registered (that is, while
    // it is visible). Touches the component only when its parameter changed.
    virtual void updateComponent() {}

protected:
    explicit TimerUpdateableComponent (UIUpdateTimer* timerToUse) noexcept : timer (timerToUse) {}

    void followVisibility (bool visible);

private:
    UIUpdateTimer* timer;
};
