-- wrk: the game's own requests (HTTP/1.0 as its client writes them, one a
-- connection) for players PREFIX<g>_A and PREFIX<g>_B.
--   -- PREFIX poll GAMES THREADS SIDE  : each game's player SIDE polls in turn
--   -- PREFIX games FILE THREADS       : replays whole games from FILE (the
--        output of mowra-game-scripts), each thread its own share, going
--        round its games one request at a time so that a game's next
--        request follows its last answer
-- At the end: answers, the mean body size, answers that refused the request
-- (REJ, or WPAIR: a poll released by a newer one) and requests made after
-- every game was over (sent to /status instead).
local threads = {}

function setup(thread)
  thread:set("id", #threads)
  table.insert(threads, thread)
end

function init(args)
  prefix, mode, nthreads = args[1], args[2], tonumber(args[4])
  answered, bytes, refused, exhausted = 0, 0, 0, 0
  if mode == "games" then
    local all = dofile(args[3])
    mine, cursor = {}, 0
    for g = id + 1, #all, nthreads do
      table.insert(mine, {name = prefix .. (g - 1) .. "_", list = all[g], next = 1})
    end
  else
    games, side, counter = tonumber(args[3]), args[5], 0
  end
end

local tail = " HTTP/1.0 \r\nHOST:localhost\r\nConnection: Close\r\nUser-Agent: Mowra(v092)\r\n\r\n"

function request()
  -- wrk checks the first thread's first request with a parser that refuses
  -- the client's blank before the line end, and never sends it.
  if id == 0 and not checked then
    checked = true
    return "GET /status HTTP/1.0\r\n\r\n"
  end
  if mode ~= "games" then
    -- Each thread its own players: one poll of a player at a time.
    counter = counter + 1
    local g = id + nthreads * (counter % math.floor(games / nthreads))
    return "GET /mowra/index.php?user=" .. prefix .. g .. "_" .. side .. "&wait" .. tail
  end
  for _ = 1, #mine do
    cursor = cursor % #mine + 1
    local game = mine[cursor]
    if game.next <= #game.list then
      local r = game.list[game.next]
      game.next = game.next + 1
      return "GET /mowra/index.php?user=" .. game.name .. r .. tail
    end
  end
  exhausted = exhausted + 1
  return "GET /status HTTP/1.0\r\n\r\n"
end

function response(status, headers, body)
  answered = answered + 1
  bytes = bytes + #body
  if body:find("[REJ]", 1, true) or body:find("[WPAIR]", 1, true) then refused = refused + 1 end
end

function done(summary, latency, requests)
  local a, b, r, e = 0, 0, 0, 0
  for _, t in ipairs(threads) do
    a, b = a + t:get("answered"), b + t:get("bytes")
    r, e = r + t:get("refused"), e + t:get("exhausted")
  end
  io.write(string.format("answers %d body_bytes_mean %.1f refused %d exhausted %d\n", a, a > 0 and b / a or 0, r, e))
end
