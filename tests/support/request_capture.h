// Answering one request buffer on the scripted machine the way the shell
// would, and keeping the bytes of both buffers as the system sent them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/scripted_machine.h"

namespace testing_support {

// The buffers of one E2h/E3h call as they stood when the call was made.
struct Exchange {
  bool made = false;
  std::vector<std::uint8_t> request;  // length word and the packet it counts
  std::vector<std::uint8_t> reply;    // length word and the reply area it sizes
};

// A buffer at `at`: its length word and the bytes it counts.
inline std::vector<std::uint8_t> BufferAt(const ScriptedMachine& m, seam::FarPtr at) {
  const std::vector<std::uint8_t> length = m.Peek(at, 2);
  return m.Peek(at, 2 + (length[0] | (length[1] << 8)));
}

// Records both buffers into *seen, writes `reply` (a whole reply buffer whose
// length word is ignored) from offset 2 on, and answers AL = code.
inline ScriptedMachine::Answer AnswerRequest(Exchange* seen, std::vector<std::uint8_t> reply,
                                             std::uint8_t code) {
  return [seen, reply = std::move(reply), code](seam::Registers& r, ScriptedMachine& m) {
    seen->made = true;
    seen->request = BufferAt(m, {r.ds, r.si});
    seen->reply = BufferAt(m, {r.es, r.di});
    if (reply.size() > 2) {
      m.Poke({r.es, static_cast<std::uint16_t>(r.di + 2)},
             std::vector<std::uint8_t>(reply.begin() + 2, reply.end()));
    }
    r.set_al(code);
  };
}

}  // namespace testing_support
