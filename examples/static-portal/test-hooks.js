// For the launcher's own end-to-end test only (build-portal --test-hooks):
// the page also runs the commands a test appends to remote.txt, one
// "CMD=...&NAME=VALUE" line each, and reports every event it receives to
// /vantexor/pageevents, which nginx writes to logs/pageevents.log.
"use strict";

(function () {
  const pageHandler = vantexorEvent;
  window.vantexorEvent = function (result, id, event, data) {
    const line = [result, id, event, data].join("\t");
    fetch("/vantexor/pageevents", {method: "POST", body: line, keepalive: true}).catch(() => {});
    pageHandler(result, id, event, data);
  };

  let done = 0;
  async function poll() {
    try {
      const reply = await fetch("remote.txt", {cache: "no-store"});
      const lines = (await reply.text()).split("\n").filter((l) => l.trim());
      for (; done < lines.length; ++done) {
        const query = new URLSearchParams(lines[done]);
        const cmd = query.get("CMD");
        query.delete("CMD");
        if (cmd === "downloadStart") {
          start(query.get("GID"), query.get("INIT") === "Y");
        } else if (cmd === "downloadStop") {
          stop();
        } else {
          command(cmd, Object.fromEntries(query));
        }
      }
    } catch (e) {
    }
    setTimeout(poll, 300);
  }
  poll();
})();
