// The player's library: a card per game of the portal with its state and
// one main button, built only on the launcher's page commands and events.
// It shares command() and the event entry point with the developer console
// (launcher.js), which keeps showing every event on its own tab.
"use strict";

const library = (() => {
  const launcherKey = "HKEY_CURRENT_USER\\SOFTWARE\\Vantexo\\Vantexor";
  const storeKey = "vantexorLibrary";
  const games = [];          // from the portal: gid, title, size, files, available, program, version
  const view = {};           // gid -> what the card shows now
  let installed = load();    // gid -> {version, exe, state: "installed"|"paused"|"damaged", current}
  let space = null;          // {free, total} of the download folder, or null
  let current = null;        // {gid, id, lastBytes, lastChange} of the running download
  let queue = [];            // gids waiting for the running download to end
  const pending = {};        // command id -> what to do with its answer

  function load() {
    try {
      return JSON.parse(localStorage.getItem(storeKey)) || {};
    } catch (e) {
      return {};
    }
  }
  function save() {
    try {
      localStorage.setItem(storeKey, JSON.stringify(installed));
    } catch (e) {
      // private browsing: the library forgets at the next start
    }
  }
  function game(gid) {
    return games.find((g) => g.gid === gid);
  }
  function ask(cmd, params, then) {
    const id = command(cmd, params);
    if (then) pending[id] = then;
    return id;
  }

  // The state a card shows: what is known on disk, what the launcher does.
  function stateOf(g) {
    const v = view[g.gid] || {};
    if (current && current.gid === g.gid) return "downloading";
    if (queue.includes(g.gid)) return "queued";
    if (v.verifying) return "verifying";
    const mine = installed[g.gid];
    if (!mine) return "not installed";
    if (mine.state === "paused") return "paused";
    if (mine.state === "damaged") return "damaged";
    if (mine.version !== g.version) return "update available";
    return "installed";
  }
  const mainButton = {
    "not installed": "Install",
    downloading: "Pause",
    queued: "Cancel",
    paused: "Resume",
    installed: "Play",
    "update available": "Update",
    damaged: "Repair",
    verifying: "Verifying…",
  };

  // What a download of the game still needs on disk.
  function neededBytes(g) {
    const mine = installed[g.gid];
    const have = mine && mine.state !== "damaged" && mine.current ? mine.current : 0;
    return Math.max(0, g.size - have);
  }
  function fits(g) {
    return !space || neededBytes(g) <= space.free;
  }

  function render() {
    const cards = $("cards");
    cards.replaceChildren();
    for (const g of games) cards.appendChild(card(g));
    $("space").textContent = space ? "free space: " + bytes(space.free) + " of " + bytes(space.total)
                                   : "free space: no download folder yet";
    $("queue").textContent = queue.length
        ? "queue: " + queue.map((gid, i) => i + 1 + ". " + game(gid).title).join("  ")
        : "";
  }

  function card(g) {
    const v = view[g.gid] || {};
    const state = stateOf(g);
    const box = document.createElement("div");
    box.className = "card " + state.replace(/ /g, "-");
    box.dataset.gid = g.gid;

    const head = document.createElement("div");
    head.className = "head";
    const name = document.createElement("b");
    name.textContent = g.title;
    const facts = document.createElement("span");
    facts.className = "facts";
    facts.textContent = bytes(g.size) + " · " + g.files + (g.files === 1 ? " file" : " files") +
        " · v" + g.version;
    const badge = document.createElement("span");
    badge.className = "state";
    badge.textContent = state === "queued" ? "queued (" + (queue.indexOf(g.gid) + 1) + ")" : state;
    head.append(name, facts, badge);

    const line = document.createElement("div");
    line.className = "line";
    line.textContent = v.line || defaultLine(g, state);
    if (v.line ? v.warn : line.textContent.startsWith("does not fit")) line.classList.add("warn");

    const bar = document.createElement("div");
    bar.className = "bar";
    const fill = document.createElement("div");
    const share = v.total > 0 ? Math.min(100, (100 * v.current) / v.total) : 0;
    fill.style.width = share.toFixed(1) + "%";
    bar.appendChild(fill);
    if (!(state === "downloading" || state === "paused" || state === "verifying")) {
      bar.classList.add("hidden");
    }

    const actions = document.createElement("div");
    actions.className = "actions";
    const main = document.createElement("button");
    main.className = "main";
    const playable = !!(installed[g.gid] && installed[g.gid].exe);
    main.textContent = state === "installed" && !playable ? "Installed" : mainButton[state];
    main.disabled = state === "verifying" || !g.available || (state === "installed" && !playable);
    main.addEventListener("click", () => act(g, state));
    const more = document.createElement("button");
    more.className = "more";
    more.textContent = "⋯";
    more.title = "more";
    more.addEventListener("click", () => {
      view[g.gid] = Object.assign(view[g.gid] || {}, {menu: !v.menu, confirm: false});
      render();
    });
    actions.append(main, more);
    box.append(head, actions, line, bar);

    if (v.menu) {
      const menu = document.createElement("div");
      menu.className = "menu";
      const busy = current !== null;
      for (const [label, handler, off] of [
             ["Verify files", () => verify(g), busy || state === "verifying"],
             ["Remove from disk…", () => confirmRemove(g), state === "downloading" || state === "verifying"],
           ]) {
        const item = document.createElement("button");
        item.textContent = label;
        item.disabled = off;
        item.addEventListener("click", handler);
        menu.appendChild(item);
      }
      if (v.confirm) {
        const q = document.createElement("span");
        q.textContent = "Remove " + g.title + "'s files?";
        const yes = document.createElement("button");
        yes.textContent = "Remove";
        yes.addEventListener("click", () => remove(g));
        const no = document.createElement("button");
        no.textContent = "Keep";
        no.addEventListener("click", () => {
          view[g.gid].confirm = false;
          render();
        });
        menu.append(q, yes, no);
      }
      box.appendChild(menu);
    }
    return box;
  }

  function defaultLine(g, state) {
    if (!g.available) return "not available yet";
    const mine = installed[g.gid];
    switch (state) {
      case "not installed":
      case "update available":
      case "damaged":
        if (!fits(g)) {
          return "does not fit: needs " + bytes(neededBytes(g)) + ", " + bytes(space.free) + " free";
        }
        return state === "not installed" ? "needs " + bytes(g.size) + " on disk"
             : state === "damaged"       ? "some files are damaged or missing"
                                         : "version " + g.version + " is out (you have " +
                                               mine.version + ")";
      case "paused":
        return "paused at " + bytes(mine.current || 0) + " of " + bytes(g.size);
      case "installed":
        return mine.exe ? "ready to play" : "installed in the download folder";
      case "queued":
        return "waits for the download before it";
      default:
        return "";
    }
  }

  function say(gid, text, warn) {
    view[gid] = Object.assign(view[gid] || {}, {line: text, warn: !!warn});
    render();
  }
  function notice(text) {
    $("notice").textContent = text;
  }

  function act(g, state) {
    view[g.gid] = Object.assign(view[g.gid] || {}, {menu: false, line: "", warn: false});
    switch (state) {
      case "not installed":
      case "paused":
      case "update available":
      case "damaged":
        if (current) {
          queue.push(g.gid);
          render();
        } else {
          start(g);
        }
        break;
      case "downloading":
        ask("downloadStop", {GID: g.gid});
        break;
      case "queued":
        queue = queue.filter((gid) => gid !== g.gid);
        render();
        break;
      case "installed":
        ask("appExecute", {PATH: "'" + installed[g.gid].exe.replace(/'/g, "'\\''") + "'"},
            (r) => { if (r !== "0") say(g.gid, "the game could not be started", true); });
        break;
    }
  }

  // Free space is asked for first: a download that cannot fit is not
  // started, and the card says why.
  function start(g) {
    ask("getDiskSpace", {}, (r, data) => {
      takeSpace(r, data);
      if (!fits(g)) {
        say(g.gid, "not enough free space: needs " + bytes(neededBytes(g)) + ", " +
                       bytes(space.free) + " free", true);
        nextInQueue();
        return;
      }
      current = {gid: g.gid, id: null, lastBytes: -1, lastChange: Date.now()};
      view[g.gid] = Object.assign(view[g.gid] || {}, {line: "preparing…", current: 0, total: g.size});
      current.id = ask("downloadStart", {GID: g.gid, INIT: "N"});
      render();
    });
  }

  function nextInQueue() {
    const gid = queue.shift();
    render();
    if (gid) start(game(gid));
  }

  function verify(g) {
    view[g.gid] = Object.assign(view[g.gid] || {}, {menu: false, verifying: true, line: "verifying…",
                                                    current: 0, total: g.size});
    render();
    ask("downloadVerify", {GID: g.gid}, (r, data) => {
      view[g.gid].verifying = false;
      if (r !== "0") {
        say(g.gid, "could not verify: " + startRefusal(r), true);
        return;
      }
      const good = Number(field(data, "good")), damaged = Number(field(data, "damaged")),
            missing = Number(field(data, "missing")), fetch = Number(field(data, "fetchSize"));
      const mine = installed[g.gid];
      if (damaged + missing === 0) {
        installed[g.gid] = Object.assign(mine || {version: g.version}, {state: "installed"});
        say(g.gid, "verified: all " + good + " files are good");
      } else if (good === 0 && damaged === 0) {
        if (mine && mine.state !== "paused") delete installed[g.gid];
        say(g.gid, "verified: nothing of the game is on disk");
      } else {
        installed[g.gid] = Object.assign(mine || {version: g.version}, {state: "damaged"});
        say(g.gid, "verified: " + good + " good, " + damaged + " damaged, " + missing +
                       " missing · a repair fetches " + bytes(fetch), true);
      }
      save();
      render();
    });
  }

  function confirmRemove(g) {
    view[g.gid] = Object.assign(view[g.gid] || {}, {confirm: true});
    render();
  }
  function remove(g) {
    view[g.gid] = Object.assign(view[g.gid] || {}, {menu: false, confirm: false});
    ask("downloadRemove", {GID: g.gid}, (r, data) => {
      if (r !== "0") {
        say(g.gid, r === "1" ? "cannot remove while the game downloads or is checked"
                 : r === "3" ? "the portal names a file the launcher refuses"
                 : r === "4" ? "some files could not be removed"
                             : "could not remove: " + startRefusal(r), true);
        return;
      }
      delete installed[g.gid];
      save();
      const files = Number(field(data, "files"));
      say(g.gid, "removed " + files + (files === 1 ? " file, " : " files, ") +
                     bytes(field(data, "size")) + " freed");
      refreshSpace();
    });
  }

  function takeSpace(r, data) {
    space = r === "0" ? {free: Number(field(data, "free")), total: Number(field(data, "total"))} : null;
  }
  function refreshSpace() {
    ask("getDiskSpace", {}, (r, data) => {
      takeSpace(r, data);
      render();
    });
  }

  // The answers of downloadStart and its kin in words.
  function startRefusal(r) {
    return {
      "1": "another download or check is under way",
      "2": "no download folder was chosen",
      "7": "the download could not start",
      "8": "the game is not available",
      "9": "the portal's answer could not be read",
      "10": "the portal cannot be reached",
    }[r] || "result " + r;
  }

  function endCurrent() {
    const was = current;
    current = null;
    return was;
  }

  const on = {
    init() {
      refreshSpace();
      ask("appRegGetValue", {PATH: launcherKey, NAME: "DownloadRateLimit"}, (r, data) => {
        const kib = r === "0" ? field(data, "value") : "0";
        const select = $("rateLimit");
        if (![...select.options].some((o) => o.value === kib)) select.add(new Option(kib + " KiB/s", kib));
        select.value = kib;
      });
      fetch("/vantexor/library.aspx", {cache: "no-store"})
          .then((reply) => reply.json())
          .then((list) => {
            games.splice(0, games.length, ...list);
            render();
          })
          .catch(() => { $("cards").textContent = "The library cannot be loaded."; });
    },
    downloadStarted(r, data, id) {
      if (!current || id !== current.id) return;
      const g = game(current.gid);
      if (r !== "0") {
        endCurrent();
        say(g.gid, "not started: " + startRefusal(r), true);
        nextInQueue();
        return;
      }
      view[g.gid] = Object.assign(view[g.gid] || {}, {line: "starting…", warn: false,
          current: Number(field(data, "currentSize")), total: Number(field(data, "totalSize"))});
      render();
    },
    downloadProgress(r, data, id) {
      if (!current || id !== current.id) return;
      const cur = Number(field(data, "currentSize")), total = Number(field(data, "totalSize")),
            speed = Number(field(data, "speed"));
      const now = Date.now();
      if (cur !== current.lastBytes) {
        current.lastBytes = cur;
        current.lastChange = now;
      }
      // The speed is an average over half a minute: bytes that stop
      // arriving show first as a size that stands still.
      const stalled = cur < total && (now - current.lastChange > 5000 ||
                                      (speed === 0 && current.sawSpeed));
      if (speed > 0) current.sawSpeed = true;
      const v = view[current.gid];
      v.current = cur;
      v.total = total;
      v.warn = stalled;
      v.line = bytes(cur) + " of " + bytes(total) + " · " +
               (stalled ? "reconnecting…" : bytes(speed) + "/s" +
                (eta(cur, total, speed) ? " · " + eta(cur, total, speed) : ""));
      render();
    },
    downloadStopped(r, data, id) {
      if (!current || id !== current.id) return;
      const g = game(endCurrent().gid);
      const v = view[g.gid];
      installed[g.gid] = Object.assign(installed[g.gid] || {}, {state: "paused", current: v.current || 0});
      if (!installed[g.gid].version) installed[g.gid].version = g.version;
      save();
      if (r === "0") {
        say(g.gid, "");
      } else if (r === "10000") {
        say(g.gid, "stopped by the portal", true);
      } else {
        dlSizes = {current: v.current || 0, total: g.size};
        say(g.gid, stopSentence(data), true);
      }
      refreshSpace();
    },
    downloadCompleted(r, data, id) {
      if (!current || id !== current.id) return;
      const g = game(endCurrent().gid);
      installed[g.gid] = {state: "installed", version: g.version, exe: field(data, "executablePath")};
      save();
      say(g.gid, "");
      if (!document.hasFocus()) {
        ask("appNotify", {TITLE: g.title + " is ready", TEXT: "The download has finished. Click to play."});
      }
      refreshSpace();
      nextInQueue();
    },
    downloadVerifyProgress(r, data) {
      const g = game(field(data, "gid"));
      if (!g) return;
      const v = view[g.gid];
      v.current = Number(field(data, "checkedSize"));
      v.total = Number(field(data, "totalSize"));
      v.line = "verifying: " + field(data, "checkedFiles") + " of " + field(data, "totalFiles") +
               " files read";
      render();
    },
  };

  $("rateLimit").addEventListener("change", () => {
    const kib = $("rateLimit").value;
    if (kib === "0") {
      ask("appRegDeleteValue", {PATH: launcherKey, NAME: "DownloadRateLimit"});
    } else {
      ask("appRegCreateKey", {PATH: launcherKey});
      ask("appRegCreateValue", {PATH: launcherKey, NAME: "DownloadRateLimit", TYPE: "REG_DWORD", DATA: kib},
          (r) => notice(r === "0" ? "speed limit: " + kib + " KiB/s" : "the speed limit could not be set"));
    }
  });
  for (const button of document.querySelectorAll("#views button")) {
    button.addEventListener("click", () => {
      for (const other of document.querySelectorAll("#views button, .view")) other.classList.remove("on");
      button.classList.add("on");
      $(button.dataset.view).classList.add("on");
    });
  }

  return {
    onEvent(result, id, event, data) {
      const then = pending[id];
      if (then && event !== "downloadVerifyProgress") {
        delete pending[id];
        then(result, data);
        return;
      }
      if (on[event]) on[event](result, data, id);
    },
  };
})();

// The console sees every event first; the library then takes its own.
(() => {
  const console = window.vantexorEvent;
  window.vantexorEvent = function (result, id, event, data) {
    console(result, id, event, data);
    library.onEvent(result, id, event, data);
  };
})();
