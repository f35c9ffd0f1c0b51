#include "platform/pc.h"

namespace zor::platform {

Pc::Pc(PcParts parts)
    : host(*parts.host),
      dos_(*this, parts.handles ? *parts.handles : default_handles_,
           parts.clock ? *parts.clock : default_clock_),
      files_(parts.files ? *parts.files : default_files_) {}

}  // namespace zor::platform
