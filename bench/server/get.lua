-- wrk script for the catalogue GET: counts replies that are not a JSON array.
-- Global, not local: done() reads it from each thread with thread:get.
bad = 0
local threads = {}

function setup(thread)
  threads[#threads + 1] = thread
end

function response(status, headers, body)
  if status ~= 200 or body:sub(1, 1) ~= "[" then bad = bad + 1 end
end

function done(summary, latency, requests)
  local total = 0
  for _, t in ipairs(threads) do total = total + t:get("bad") end
  io.write(string.format("unacceptable replies: %d\n", total))
end
