-- wrk script for the service's form posts: a multipart/form-data body per request, spread over
-- the accounts the load script registered, and a count of replies the game would not accept.
--   wrk ... -s post.lua URL -- KIND ACCOUNTS_FILE CATALOGUE_FILE
-- KIND: checkuser | SelectUserData | UpdateData | InsertBuyerOrder
-- ACCOUNTS_FILE: one "fbid|referencecode[|session]" a line (a session goes in Authorization); CATALOGUE_FILE: one "id|title|coins" a line.

local boundary = "----purrvale-bench-7d1e3b"
local kind, accounts, items = nil, {}, {}
local counter = 0
-- Global, not local: done() reads it from each thread with thread:get.
bad = 0
local threads = {}

local function lines(path)
  local out = {}
  for line in io.lines(path) do
    if line ~= "" then
      local fields = {}
      for field in (line .. "|"):gmatch("([^|]*)|") do fields[#fields + 1] = field end
      out[#out + 1] = fields
    end
  end
  return out
end

local function multipart(fields)
  local parts = {}
  for _, f in ipairs(fields) do
    parts[#parts + 1] = "--" .. boundary .. "\r\nContent-Disposition: form-data; name=\"" ..
      f[1] .. "\"\r\n\r\n" .. f[2] .. "\r\n"
  end
  parts[#parts + 1] = "--" .. boundary .. "--\r\n"
  return table.concat(parts)
end

local function fieldsFor(account, n)
  if kind == "checkuser" then
    return { { "fbid", account[1] } }
  elseif kind == "SelectUserData" then
    return { { "repeatuserid", account[1] } }
  elseif kind == "UpdateData" then
    -- Coins enough for every order of the run: the service takes each order's cost from them.
    return { { "referencecode", account[2] }, { "updatecoins", tostring(1000000 + n % 100000) },
      { "updatelevel", tostring(1 + n % 20) } }
  elseif kind == "InsertBuyerOrder" then
    local item = items[1 + n % #items]
    return { { "buyerfbid", account[1] }, { "buyerreferencecode", account[2] },
      { "buyitemid", item[1] }, { "buyitemtitle", item[2] }, { "itemcost", item[3] } }
  end
  error("unknown kind " .. tostring(kind))
end

local function acceptable(body)
  if kind == "SelectUserData" then
    return body:find("|", 1, true) ~= nil
  end
  return body == "1"
end

function setup(thread)
  thread:set("id", #threads)
  threads[#threads + 1] = thread
end

function init(args)
  kind = args[1]
  accounts = lines(args[2])
  items = lines(args[3])
  -- Threads start at different accounts so that they do not update the same rows in step.
  counter = id * 7919
end

function request()
  counter = counter + 1
  local account = accounts[1 + counter % #accounts]
  local headers = { ["Content-Type"] = "multipart/form-data; boundary=" .. boundary }
  if account[3] then headers["Authorization"] = "Bearer " .. account[3] end
  return wrk.format("POST", nil, headers, multipart(fieldsFor(account, counter)))
end

function response(status, headers, body)
  if status ~= 200 or not acceptable(body) then bad = bad + 1 end
end

function done(summary, latency, requests)
  local total = 0
  for _, t in ipairs(threads) do total = total + t:get("bad") end
  io.write(string.format("unacceptable replies: %d\n", total))
end
