/* The ceiling for submissions: what the service's SQLite work for one score
   costs with nothing around it. Each loop is a new name's submission, as the
   benchmark's are: the owner looked up and registered, then in one
   transaction the player's best of the week and of all time read and raised,
   each board's rows kept (its lowest row and length read, the score placed
   on it while it is short or beats that row, the row it pushes out
   removed), and the log of submissions.
   With BATCH above 1, BATCH scores share one commit, registrations included,
   as the service's writer groups them (a batch keeps all its scores or
   none, so no score takes a savepoint of its own).
   Usage: sqlite_loop FILE SECONDS [BATCH]; prints scores a second. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kTopRows = 1000 };

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = NULL;
  if (sqlite3_prepare_v2(db, sql, -1, &st, NULL) != SQLITE_OK) {
    fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    exit(1);
  }
  return st;
}

static void step(sqlite3_stmt* st) {
  while (sqlite3_step(st) == SQLITE_ROW) {
  }
  sqlite3_reset(st);
}

static sqlite3_stmt *best[2], *raise_best[2], *lowest, *length, *place, *grow, *drop_row;

/* One board's part of a score: `board` "" for all time, else the week. */
static void on_board(int b, const char* board, const char* name, long score, long at) {
  sqlite3_bind_text(best[b], 1, name, -1, SQLITE_TRANSIENT);
  const int had = sqlite3_step(best[b]) == SQLITE_ROW;
  const long old = had ? (long)sqlite3_column_int64(best[b], 0) : 0;
  sqlite3_reset(best[b]);
  if (had && old >= score) return;
  sqlite3_bind_text(raise_best[b], 1, name, -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(raise_best[b], 2, score);
  sqlite3_bind_int64(raise_best[b], 3, at);
  step(raise_best[b]);
  sqlite3_bind_text(lowest, 1, board, -1, SQLITE_STATIC);
  long low = -1;
  if (sqlite3_step(lowest) == SQLITE_ROW) low = (long)sqlite3_column_int64(lowest, 0);
  sqlite3_reset(lowest);
  sqlite3_bind_text(length, 1, board, -1, SQLITE_STATIC);
  const long rows = sqlite3_step(length) == SQLITE_ROW ? (long)sqlite3_column_int64(length, 0) : 0;
  sqlite3_reset(length);
  /* Every score here is a new name's and later than all before it, so it
     beats the lowest row only with a higher score. */
  if (rows >= kTopRows && score <= low) return;
  sqlite3_bind_text(place, 1, board, -1, SQLITE_STATIC);
  sqlite3_bind_int64(place, 2, score);
  sqlite3_bind_int64(place, 3, at);
  sqlite3_bind_text(place, 4, name, -1, SQLITE_TRANSIENT);
  step(place);
  sqlite3_stmt* after = rows < kTopRows ? grow : drop_row;
  sqlite3_bind_text(after, 1, board, -1, SQLITE_STATIC);
  step(after);
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const long batch = argc == 4 ? atol(argv[3]) : 1;
  if (batch < 1) return 2;
  /* As the service: no count of SQLite's allocations under a process lock. */
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3* db;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE IF NOT EXISTS players(name TEXT PRIMARY KEY, uid TEXT NOT NULL, registered_us INTEGER "
               "NOT NULL, seen_us INTEGER NOT NULL, temporary INTEGER NOT NULL, released INTEGER NOT NULL) WITHOUT ROWID;"
               "CREATE TABLE IF NOT EXISTS weekly(week TEXT NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL, "
               "at_us INTEGER NOT NULL, PRIMARY KEY(week, name)) WITHOUT ROWID;"
               "CREATE TABLE IF NOT EXISTS alltime(name TEXT PRIMARY KEY, score INTEGER NOT NULL, at_us INTEGER NOT "
               "NULL) WITHOUT ROWID;"
               "CREATE TABLE IF NOT EXISTS board_top(board TEXT NOT NULL, score INTEGER NOT NULL, at_us INTEGER NOT "
               "NULL, name TEXT NOT NULL, PRIMARY KEY(board, score DESC, at_us, name)) WITHOUT ROWID;"
               "CREATE TABLE IF NOT EXISTS board_rows(board TEXT PRIMARY KEY, rows INTEGER NOT NULL) WITHOUT ROWID;"
               "CREATE TABLE IF NOT EXISTS submissions(id INTEGER PRIMARY KEY, at_us INTEGER NOT NULL, week TEXT NOT "
               "NULL, name TEXT NOT NULL, uid TEXT NOT NULL, score INTEGER NOT NULL);",
               NULL, NULL, NULL);
  sqlite3_stmt* owner = prepare(db, "SELECT uid, seen_us, released FROM players WHERE name = ?");
  sqlite3_stmt* reg = prepare(db,
                              "INSERT INTO players(name, uid, registered_us, seen_us, temporary, released) "
                              "VALUES(?, 'bench', 1, 1, 0, 0) ON CONFLICT(name) DO NOTHING");
  sqlite3_stmt* begin = prepare(db, "BEGIN IMMEDIATE");
  best[0] = prepare(db, "SELECT score, at_us FROM weekly WHERE week = '2027-01-01' AND name = ?");
  best[1] = prepare(db, "SELECT score, at_us FROM alltime WHERE name = ?");
  raise_best[0] = prepare(db,
                          "INSERT INTO weekly(week, name, score, at_us) VALUES('2027-01-01', ?, ?, ?) ON "
                          "CONFLICT(week, name) DO UPDATE SET score = excluded.score, at_us = excluded.at_us");
  raise_best[1] = prepare(db,
                          "INSERT INTO alltime(name, score, at_us) VALUES(?, ?, ?) ON CONFLICT(name) DO "
                          "UPDATE SET score = excluded.score, at_us = excluded.at_us");
  lowest = prepare(db,
                   "SELECT score, at_us, name FROM board_top WHERE board = ? ORDER BY score, at_us DESC, name DESC "
                   "LIMIT 1");
  length = prepare(db, "SELECT rows FROM board_rows WHERE board = ?");
  place = prepare(db, "INSERT INTO board_top(board, score, at_us, name) VALUES(?, ?, ?, ?)");
  grow = prepare(db,
                 "INSERT INTO board_rows(board, rows) VALUES(?, 1) ON CONFLICT(board) DO UPDATE SET rows = rows + 1");
  drop_row = prepare(db,
                     "DELETE FROM board_top WHERE (board, score, at_us, name) = (SELECT board, score, at_us, name FROM "
                     "board_top WHERE board = ?1 ORDER BY score, at_us DESC, name DESC LIMIT 1)");
  sqlite3_stmt* log = prepare(db,
                              "INSERT INTO submissions(at_us, week, name, uid, score) VALUES(1, '2027-01-01', ?, "
                              "'bench', ?)");
  sqlite3_stmt* commit = prepare(db, "COMMIT");
  const double seconds = atof(argv[2]), start = now();
  long n = 0;
  char name[32];
  while (now() - start < seconds) {
    snprintf(name, sizeof name, "c%ld", n);
    const long score = n % 280 + 1;
    if (batch > 1 && n % batch == 0) step(begin);
    sqlite3_bind_text(owner, 1, name, -1, SQLITE_TRANSIENT);
    step(owner);
    sqlite3_bind_text(reg, 1, name, -1, SQLITE_TRANSIENT);
    step(reg);
    if (batch == 1) step(begin);
    on_board(0, "2027-01-01", name, score, n + 1);
    on_board(1, "", name, score, n + 1);
    sqlite3_bind_text(log, 1, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(log, 2, score);
    step(log);
    ++n;
    if (batch == 1) step(commit);
    if (batch > 1 && n % batch == 0) step(commit);
  }
  if (batch > 1 && n % batch != 0) step(commit);
  printf("%.0f\n", n / (now() - start));
  sqlite3_close(db);
  return 0;
}
