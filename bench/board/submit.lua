-- wrk: score submissions, each under a name of its own, so every one is
-- recorded, each a score a challenge can reach (at most the review figure,
-- 280: a higher one is held and logged instead). Arguments: a tag that keeps
-- the names of separate runs apart.
local counter = 0
local tag = "r"
local threads = {}
id = 0

function setup(thread)
  id = id + 1
  thread:set("id", id)
  table.insert(threads, thread)
end

function init(args)
  if args[1] then tag = args[1] end
end

function request()
  counter = counter + 1
  local body = "action=0&game=moravel&online=1&playername=" .. tag .. id .. "x" .. counter ..
      "&score=" .. (counter % 280 + 1) .. "&game_platform=Android&game_version=1.21&uid=bench" .. id
  return wrk.format("POST", "/android/weekly.php",
      {["Content-Type"] = "application/x-www-form-urlencoded"}, body)
end
