#pragma once
// Notifications of the parser library's engine and workers. Every event names its sender first
// (the object raising it, compared by identity); an empty function is never called.

#include <cstdint>
#include <functional>
#include <string>

namespace velkor {

enum TParseState : std::uint8_t { psIdle = 0, psImporting = 1, psSynchronising = 2, psExporting = 3 };

using TNotifyEvent = std::function<void(const void* sender)>;
// progress from 0 to 1
using TProgressEvent = std::function<void(const void* sender, float progress)>;
using TMessageEvent = std::function<void(const void* sender, const std::string& msg)>;
using TStateChangeEvent = std::function<void(const void* sender, TParseState oldState, TParseState newState)>;
using TFileImportedEvent =
    std::function<void(const void* sender, const std::string& filename, std::int32_t measurements)>;

}  // namespace velkor
