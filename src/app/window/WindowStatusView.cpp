// WindowStatusView: worker calls carried to the dialog's thread, each waited for.
#include "app/window/WindowStatusView.h"

#include <QMetaObject>
#include <QString>
#include <memory>
#include <string>

#include "app/window/StatusDialog.h"

// Records the thread that builds the view, which is the dialog's thread, so that Call can tell
// when it is already running there.
WindowStatusView::WindowStatusView(StatusDialog* dialog)
    : dialog_(dialog), uiThread_(std::this_thread::get_id()) {}

void WindowStatusView::Call(std::function<void(StatusDialog&)> update) {
    // On the dialog's own thread the update runs directly: queuing it and then waiting would block
    // the very event loop that has to run the queued call.
    if (std::this_thread::get_id() == uiThread_) {
        update(*dialog_);
        return;
    }
    // The flag is shared with the queued lambda, so it stays valid even when this call returns
    // early on Detach and the lambda runs later.
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Once detached, nothing is queued at all.
        if (detached_) return;
    }
    // The dialog outlives this call: it detaches the view and joins the worker before it is
    // destroyed, and its destruction drops calls still queued for it.
    QMetaObject::invokeMethod(
        dialog_,
        [this, done, update = std::move(update)]() {
            {
                // This is checked again when the queued call runs, because Detach may have come
                // between queuing and running.
                std::lock_guard<std::mutex> lock(mutex_);
                if (detached_) return;
            }
            update(*dialog_);
            {
                // Setting the flag under the mutex means a worker cannot miss the notification
                // between testing the predicate and going to sleep.
                std::lock_guard<std::mutex> lock(mutex_);
                *done = true;
            }
            done_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return *done || detached_; });
}

// Wakes every waiting worker. Their wait predicates see detached_ and return without the update
// having run.
void WindowStatusView::Detach() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        detached_ = true;
    }
    done_.notify_all();
}

void WindowStatusView::SetControlText(int id, const char* text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A null text counts as empty. A new id is always sent. If control 1008 last got "0:05"
        // and gets "0:05" again, the call returns here and nothing is queued.
        auto [it, added] = shown_.try_emplace(id, text ? text : "");
        if (!added) {
            if (it->second == (text ? text : "")) return;
            it->second = text ? text : "";
        }
    }
    QString value = QString::fromUtf8(text ? text : "");
    Call([id, value](StatusDialog& d) { d.SetControlText(id, value); });
}

void WindowStatusView::SetBarRange(Bar bar, int low, int high) {
    Call([bar, low, high](StatusDialog& d) { d.SetBarRange(bar, low, high); });
}

void WindowStatusView::SetBarStep(Bar bar, int step) {
    Call([bar, step](StatusDialog& d) { d.SetBarStep(bar, step); });
}

void WindowStatusView::SetBarPosition(Bar bar, int position) {
    Call([bar, position](StatusDialog& d) { d.SetBarPosition(bar, position); });
}

void WindowStatusView::StepBar(Bar bar) {
    Call([bar](StatusDialog& d) { d.StepBar(bar); });
}

// Error messages are not cached, and the worker stays blocked in Call until the dialog's box is
// dismissed.
void WindowStatusView::ShowErrorMessage(const char* message) {
    QString value = QString::fromUtf8(message ? message : "");
    Call([value](StatusDialog& d) { d.ShowErrorBox(value); });
}
