// engine_paths.h — the switch between the engine's indexed paths and its scans.
#pragma once

namespace varnel {

// indexed: indexes and caches answer where they are exact, scans answer the rest.
// scan_only: every answer comes from the literal scans; nothing is indexed or kept. The
// tests run both and compare each with the literal model.
enum class EnginePaths { indexed, scan_only };

}  // namespace varnel
