-- wrk: the weekly board fetch the board screen makes.
wrk.method = "POST"
wrk.path = "/android/weekly.php"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.body = "action=1&online=1&playername=Jo&game=moravel&game_platform=Android&game_version=1.21&uid=bench"
