#pragma once
// Event types of the tag classes: a plain notification, and the error event
// that carries the message a failed read or save left in the class's Error.
#include <QString>

#include <functional>

using TNotifyEvent = std::function<void(void *sender)>;
using TErrorEvent = std::function<void(void *sender, const QString &message)>;
