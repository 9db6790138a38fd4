/* An open-loop load: requests sent at a fixed rate over kept-alive
   connections, whether or not the earlier ones have been answered, as many
   players would send them. wrk keeps one request waiting on each connection
   and sends the next only when it is answered, so what it measures under
   1,000 connections is mostly 1,000 divided by the rate; here a request's
   time runs from when it was due, so a request that waited for a free
   connection counts its wait too.
   Usage: paced PORT RATE SECONDS CONNECTIONS submit|fetch TAG [THREADS]
   THREADS (2 unless given) share the rate and the connections: one thread
   alone could not send more than about 60,000 requests a second.
   Prints: the rate offered and answered, the answered count, the non-2xx
   and unanswered counts, and p50, p90, p99, p99.9 in milliseconds. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kBuf = 16384 };

struct conn {
  int fd;
  int busy;
  double due; /* when its request was due */
  char in[kBuf];
  size_t have;
};

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static int port;
static int connect_one(void) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons((unsigned short)port)};
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, (struct sockaddr*)&a, sizeof a) != 0) {
    perror("connect");
    exit(1);
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

static int fetch;
static const char* tag;
static int request_text(char* out, size_t size, long i) {
  char body[512];
  if (fetch)
    snprintf(body, sizeof body, "action=1&online=1&playername=Jo&game=moravel&game_platform=Android&game_version=1.21&uid=bench");
  else /* each a new name's score a challenge can reach, as submit.lua sends */
    snprintf(body, sizeof body,
             "action=0&game=moravel&online=1&playername=%s%ld&score=%ld&game_platform=Android&game_version=1.21&"
             "uid=paced",
             tag, i, i % 280 + 1);
  return snprintf(out, size,
                  "POST /android/weekly.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                  "application/x-www-form-urlencoded\r\nContent-Length: %zu\r\n\r\n%s",
                  strlen(body), body);
}

/* The length of a whole answer at the start of `in`, or 0 while it is not
   all here. */
static size_t answer_length(const char* in, size_t have) {
  const char* end = memmem(in, have, "\r\n\r\n", 4);
  if (!end) return 0;
  size_t head = (size_t)(end - in) + 4, body = 0;
  for (const char* p = in; p && p < end;) {
    if (strncasecmp(p, "Content-Length:", 15) == 0) body = strtoul(p + 15, NULL, 10);
    const char* line_end = memchr(p, '\n', (size_t)(end + 2 - p));
    p = line_end ? line_end + 1 : NULL;
  }
  return have >= head + body ? head + body : 0;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double rate, seconds;
static int threads = 2;

/* One thread's share: its connections, its rate, its answers' times. */
struct share {
  int index, n;
  long total, sent, answered, non2xx;
  double* took;
  double start;
};

static void* run(void* arg) {
  struct share* me = arg;
  const int n = me->n;
  const double my_rate = rate / threads;
  struct conn* c = calloc((size_t)n, sizeof *c);
  /* Free connections are taken in turn, oldest first, so that every one
     stays in use as 1,000 players' would (and none meets the service's
     idle time-out). */
  int* idle = malloc(sizeof(int) * (size_t)n);
  int idles = 0, first = 0;
#define TAKE() idle[(first++) % n]
#define GIVE(i) idle[(first + idles++) % n] = (i)
  const int ep = epoll_create1(0);
  for (int i = 0; i < n; ++i) {
    c[i].fd = connect_one();
    struct epoll_event e = {.events = EPOLLIN, .data.u32 = (unsigned)i};
    epoll_ctl(ep, EPOLL_CTL_ADD, c[i].fd, &e);
    GIVE(i);
  }
  const long total = me->total;
  double* took = me->took;
  long sent = 0, answered = 0, non2xx = 0;
  const double start = me->start, stop = start + seconds + 5;
  char out[1024];
  for (;;) {
    double t = now();
    /* Every request now due goes out on a free connection. */
    while (sent < total && start + sent / my_rate <= t && idles > 0) {
      struct conn* k = &c[TAKE()];
      --idles;
      /* Numbered across the threads, so that each name is new. */
      const int len = request_text(out, sizeof out, sent * threads + me->index);
      if (write(k->fd, out, (size_t)len) != len) continue; /* never answered: counted so */
      k->busy = 1;
      k->due = start + sent / my_rate;
      ++sent;
    }
    if ((sent == total && idles == n) || t > stop) break;
    int wait_ms = 1;
    if (sent < total && idles > 0) {
      const double next = start + sent / my_rate - t;
      wait_ms = next > 0 ? (int)(next * 1000) : 0;
    }
    struct epoll_event ev[256];
    const int got = epoll_wait(ep, ev, 256, wait_ms);
    for (int j = 0; j < got; ++j) {
      struct conn* k = &c[ev[j].data.u32];
      const ssize_t r = read(k->fd, k->in + k->have, kBuf - k->have);
      if (r <= 0) {
        if (r < 0 && errno == EAGAIN) continue;
        /* closed: a new connection takes its place */
        epoll_ctl(ep, EPOLL_CTL_DEL, k->fd, NULL);
        close(k->fd);
        k->fd = connect_one();
        struct epoll_event e = {.events = EPOLLIN, .data.u32 = ev[j].data.u32};
        epoll_ctl(ep, EPOLL_CTL_ADD, k->fd, &e);
        k->have = 0;
        if (k->busy) k->busy = 0, GIVE((int)ev[j].data.u32);
        continue;
      }
      k->have += (size_t)r;
      const size_t len = answer_length(k->in, k->have);
      if (!len) continue;
      if (strncmp(k->in + 9, "2", 1) != 0) ++non2xx;
      took[answered++] = (now() - k->due) * 1000;
      memmove(k->in, k->in + len, k->have - len);
      k->have -= len;
      k->busy = 0;
      GIVE((int)ev[j].data.u32);
    }
  }
  me->sent = sent;
  me->answered = answered;
  me->non2xx = non2xx;
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    fprintf(stderr, "usage: paced PORT RATE SECONDS CONNECTIONS submit|fetch TAG [THREADS]\n");
    return 2;
  }
  port = atoi(argv[1]);
  rate = atof(argv[2]);
  seconds = atof(argv[3]);
  const int n = atoi(argv[4]);
  fetch = strcmp(argv[5], "fetch") == 0;
  tag = argv[6];
  if (argc == 8) threads = atoi(argv[7]);
  if (threads < 1 || n < threads || rate <= 0) {
    fprintf(stderr, "paced: needs a rate above 0 and at least a connection a thread\n");
    return 2;
  }
  const long total = (long)(rate * seconds);
  struct share* shares = calloc((size_t)threads, sizeof *shares);
  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  const double start = now() + 0.2 + 0.0002 * n; /* after every connection is made */
  for (int t = 0; t < threads; ++t) {
    shares[t] = (struct share){.index = t, .n = n / threads + (t < n % threads), .total = total / threads + (t < total % threads),
                               .start = start};
    shares[t].took = malloc(sizeof(double) * (size_t)(shares[t].total + 1));
    pthread_create(&ids[t], NULL, run, &shares[t]);
  }
  long sent = 0, answered = 0, non2xx = 0;
  double* took = malloc(sizeof(double) * (size_t)(total + 1));
  for (int t = 0; t < threads; ++t) {
    pthread_join(ids[t], NULL);
    memcpy(took + answered, shares[t].took, sizeof(double) * (size_t)shares[t].answered);
    sent += shares[t].sent;
    answered += shares[t].answered;
    non2xx += shares[t].non2xx;
  }
  qsort(took, (size_t)answered, sizeof *took, by_value);
#define AT(q) (answered ? took[(long)((answered - 1) * (q))] : 0)
  printf("offered %.0f/s answered %.0f/s  %ld answered  %ld non-2xx  %ld unanswered  p50 %.2fms p90 %.2fms p99 %.2fms "
         "p99.9 %.2fms\n",
         rate, answered / seconds, answered, non2xx, sent - answered, AT(0.5), AT(0.9), AT(0.99),
         AT(0.999));
  return 0;
}
