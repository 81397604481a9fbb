// The demo portal: a local stand-in for the portal's servers. It prints the
// settings a launcher needs and serves until it is interrupted.

#include <glib-unix.h>

#include <cstdio>

#include "PortalOptions.h"
#include "PortalServer.h"
#include "SessionServer.h"

namespace {

// Only asks the loop to stop; main then returns from g_main_loop_run and cleans up. The signal
// source removes itself after firing.
gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  PortalOptions options;
  // A status of 0 or more ends the program with it; a negative one means carry on.
  if (int status = ParsePortalOptions(argc, argv, options); status >= 0) return status;
  std::string error;
  SessionServer session(options.sessionRefuse, options.sessionStopAfter);
  uint16_t sessionPort = session.Listen(options.sessionPort, error);
  if (sessionPort == 0) {
    std::fprintf(stderr, "vantexor-demo-portal: session server: %s\n", error.c_str());
    return 1;
  }
  // Declared after session and so destroyed before it, which keeps the session it was handed alive
  // for its whole life.
  PortalServer portal(options, session);
  portal.SetSessionPort(sessionPort);
  if (portal.Listen(error) == 0) {
    std::fprintf(stderr, "vantexor-demo-portal: %s\n", error.c_str());
    return 1;
  }
  std::printf("VANTEXOR_SERVER=%s\n", portal.HostPort().c_str());
  std::printf("VANTEXOR_SESSION_SERVER=127.0.0.1:%u\n", sessionPort);
  std::printf("VANTEXOR_MID=%s\n", portal.Mid().c_str());
  // Printed once both ports are listening, and flushed, so a script waiting on a pipe can connect
  // as soon as it reads this.
  std::printf("ready\n");
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, Quit, loop);
  g_unix_signal_add(SIGTERM, Quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
