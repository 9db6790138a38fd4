/* The ceiling for submissions: what the service's SQLite work for one score
   costs with nothing around it. Each loop is a new name's submission, as the
   benchmark's are: the owner looked up and registered, then the weekly and
   all-time boards and the log of submissions in one transaction.
   With BATCH above 1, BATCH scores share one commit, registrations included,
   as the service's writer groups them.
   Usage: sqlite_loop FILE SECONDS [BATCH]; prints scores a second. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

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

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const long batch = argc == 4 ? atol(argv[3]) : 1;
  if (batch < 1) return 2;
  sqlite3* db;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE IF NOT EXISTS players(name TEXT PRIMARY KEY, uid TEXT NOT NULL, registered_us INTEGER "
               "NOT NULL, seen_us INTEGER NOT NULL, temporary INTEGER NOT NULL, released INTEGER NOT NULL);"
               "CREATE TABLE IF NOT EXISTS weekly(week TEXT NOT NULL, name TEXT NOT NULL, score INTEGER NOT NULL, "
               "at_us INTEGER NOT NULL, PRIMARY KEY(week, name));"
               "CREATE INDEX IF NOT EXISTS weekly_rank ON weekly(week, score DESC, at_us);"
               "CREATE TABLE IF NOT EXISTS alltime(name TEXT PRIMARY KEY, score INTEGER NOT NULL, at_us INTEGER NOT "
               "NULL);"
               "CREATE INDEX IF NOT EXISTS alltime_rank ON alltime(score DESC, at_us);"
               "CREATE TABLE IF NOT EXISTS submissions(id INTEGER PRIMARY KEY, at_us INTEGER NOT NULL, week TEXT NOT "
               "NULL, name TEXT NOT NULL, uid TEXT NOT NULL, score INTEGER NOT NULL);",
               NULL, NULL, NULL);
  sqlite3_stmt* owner = prepare(db, "SELECT uid, seen_us, released FROM players WHERE name = ?");
  sqlite3_stmt* reg = prepare(db,
                              "INSERT INTO players(name, uid, registered_us, seen_us, temporary, released) "
                              "VALUES(?, 'bench', 1, 1, 0, 0) ON CONFLICT(name) DO NOTHING");
  sqlite3_stmt* begin = prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* weekly = prepare(db,
                                 "INSERT INTO weekly(week, name, score, at_us) VALUES('2027-01-01', ?, ?, 1) ON "
                                 "CONFLICT(week, name) DO UPDATE SET score = excluded.score, at_us = excluded.at_us "
                                 "WHERE excluded.score > weekly.score");
  sqlite3_stmt* alltime = prepare(db,
                                  "INSERT INTO alltime(name, score, at_us) VALUES(?, ?, 1) ON CONFLICT(name) DO "
                                  "UPDATE SET score = excluded.score, at_us = excluded.at_us WHERE excluded.score > "
                                  "alltime.score");
  sqlite3_stmt* log = prepare(db,
                              "INSERT INTO submissions(at_us, week, name, uid, score) VALUES(1, '2027-01-01', ?, "
                              "'bench', ?)");
  sqlite3_stmt* commit = prepare(db, "COMMIT");
  const double seconds = atof(argv[2]), start = now();
  long n = 0;
  char name[32];
  while (now() - start < seconds) {
    snprintf(name, sizeof name, "c%ld", n);
    if (batch > 1 && n % batch == 0) step(begin);
    sqlite3_bind_text(owner, 1, name, -1, SQLITE_TRANSIENT);
    step(owner);
    sqlite3_bind_text(reg, 1, name, -1, SQLITE_TRANSIENT);
    step(reg);
    if (batch == 1) step(begin);
    sqlite3_bind_text(weekly, 1, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(weekly, 2, n % 280 + 1);
    step(weekly);
    sqlite3_bind_text(alltime, 1, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(alltime, 2, n % 280 + 1);
    step(alltime);
    sqlite3_bind_text(log, 1, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(log, 2, n % 280 + 1);
    step(log);
    ++n;
    if (batch == 1 || n % batch == 0) step(commit);
  }
  if (batch > 1 && n % batch != 0) step(commit);
  printf("%.0f\n", n / (now() - start));
  sqlite3_close(db);
  return 0;
}
