// ObservationHelpers.h: ending an observation that may not exist.
//
// An object's observable values are its Qt properties with a change (NOTIFY) signal; an observer
// watches one by connecting to that signal. removePossibleObserver() ends such a watch without
// the caller having to know whether it was set up.
#pragma once

class QObject;

namespace helpers
{

// Disconnects every connection from the change signal of `receiver`'s property `keyPath` to
// `observer`. When there was none (or the property has no change signal), logs the line
// "<observer> is not observing <keyPath> in <receiver>" and returns normally. Returns true when
// something was disconnected. Call it on the thread of `receiver`.
bool removePossibleObserver(QObject *receiver, QObject *observer, const char *keyPath);

} // namespace helpers
