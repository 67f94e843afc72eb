#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Sequential code that waits without a nested event loop: a coroutine suspends at each wait
// and the one event loop resumes it. A coroutine that a QObject's member function (or a
// function whose first parameter is a QObject) makes runs for that object: when the object is
// gone at a resumption, the whole chain of coroutines waiting on each other ends there, each
// frame destroyed, and none of their code runs on. So no line after a wait needs to ask
// whether its window or game still exists. (A lambda's own object is its closure: such a
// coroutine runs for the first QObject it takes by reference.)
namespace coro {

// A chain of coroutines, from the one that was started to the one that waits now: the
// objects it runs for, and its outermost frame.
struct Chain {
    std::coroutine_handle<> top;
    std::vector<QPointer<QObject>> owners;

    bool alive() const {
        for (const QPointer<QObject>& owner : owners)
            if (!owner)
                return false;
        return true;
    }
    // Goes on where the chain waits, or ends it when an owner is gone.
    void wake(std::coroutine_handle<> waiting) const {
        if (alive())
            waiting.resume();
        else
            top.destroy();
    }
};

// The first of a coroutine's arguments (the object of a member function first) that is a
// QObject.
template <class... Args> QObject* ownerof(Args&... args) {
    QObject* owner = nullptr;
    const auto pick = [&owner](auto& arg) {
        if constexpr (std::is_base_of_v<QObject, std::remove_cvref_t<decltype(arg)>>)
            if (!owner)
                owner = &arg;
    };
    (pick(args), ...);
    return owner;
}

// A coroutine started and left to run: it runs at once up to its first wait and frees
// itself when it ends.
class Job {
  public:
    struct promise_type {
        Chain chain;

        template <class... Args> explicit promise_type(Args&... args) {
            if (QObject* owner = ownerof(args...))
                chain.owners.emplace_back(owner);
        }
        Job get_return_object() {
            chain.top = std::coroutine_handle<promise_type>::from_promise(*this);
            return {};
        }
        Chain& chainof() { return chain; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

template <class T> struct Result {
    std::optional<T> value;
    template <class U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    T take() { return std::move(*value); }
};
template <> struct Result<void> {
    void return_void() noexcept {}
    void take() {}
};

// A coroutine that another one awaits: it starts when awaited and hands its caller the value
// it returns. It joins its caller's chain, with its own object as one more owner.
template <class T = void> class [[nodiscard]] Task {
  public:
    struct promise_type : Result<T> {
        Chain* chain = nullptr;
        std::coroutine_handle<> caller;
        QPointer<QObject> owner;
        bool owned = false;

        template <class... Args> explicit promise_type(Args&... args) {
            owner = ownerof(args...);
            owned = owner != nullptr;
        }
        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        Chain& chainof() { return *chain; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct Back {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<>
                await_suspend(std::coroutine_handle<promise_type> self) noexcept {
                    promise_type& p = self.promise();
                    if (p.owned)
                        p.chain->owners.pop_back();
                    return p.caller;
                }
                void await_resume() noexcept {}
            };
            return Back{};
        }
        void unhandled_exception() noexcept { std::terminate(); }
    };

    Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (frame_)
            frame_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> caller) {
        promise_type& p = frame_.promise();
        p.chain = &caller.promise().chainof();
        p.caller = caller;
        if (p.owned)
            p.chain->owners.push_back(p.owner);
        return frame_;
    }
    T await_resume() { return frame_.promise().take(); }

  private:
    explicit Task(std::coroutine_handle<promise_type> frame) : frame_(frame) {}
    std::coroutine_handle<promise_type> frame_;
};

// Starts a task from code that does not wait for it.
inline Job start(Task<> task) {
    co_await std::move(task);
}

// Waits for a future: its value, or nothing when it was cancelled.
template <class T> class Ready {
  public:
    explicit Ready(QFuture<T> future) : future_(std::move(future)) {}
    bool await_ready() const { return future_.isFinished(); }
    template <class P> void await_suspend(std::coroutine_handle<P> waiting) {
        Chain* chain = &waiting.promise().chainof();
        auto* watcher = new QFutureWatcher<T>;
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                         [watcher, chain, waiting] {
                             watcher->deleteLater();
                             chain->wake(waiting);
                         });
        watcher->setFuture(future_);
    }
    std::optional<T> await_resume() {
        if (future_.isCanceled() || future_.resultCount() == 0)
            return std::nullopt;
        return future_.result();
    }

  private:
    QFuture<T> future_;
};
template <class T> Ready<T> ready(QFuture<T> future) {
    return Ready<T>(std::move(future));
}

// Waits for a signal of an object, or for the object's end.
template <class Sender, class Signal> class Signalled {
  public:
    Signalled(Sender* sender, Signal signal) : sender_(sender), signal_(signal) {}
    bool await_ready() const { return !sender_; }
    template <class P> void await_suspend(std::coroutine_handle<P> waiting) {
        Chain* chain = &waiting.promise().chainof();
        // One object holds both connections, so whichever comes first ends the other.
        auto* hook = new QObject;
        auto fired = std::make_shared<bool>(false);
        auto fire = [hook, fired, chain, waiting] {
            if (std::exchange(*fired, true))
                return;
            hook->deleteLater();
            chain->wake(waiting);
        };
        QObject::connect(sender_, signal_, hook, fire);
        QObject::connect(sender_, &QObject::destroyed, hook, fire);
    }
    void await_resume() const noexcept {}

  private:
    Sender* sender_;
    Signal signal_;
};
template <class Sender, class Signal>
Signalled<Sender, Signal> signalled(Sender* sender, Signal signal) {
    return {sender, signal};
}

} // namespace coro
