// The demo launcher page: every application command of the launcher behind
// a button, and every page event the launcher sends shown as it arrives.
"use strict";

const cmdPage = "/vantexor/cmd.aspx";
let nextId = 1;
let folder = "";
const $ = (id) => document.getElementById(id);

// A command is a navigation the launcher intercepts; each goes through its
// own hidden frame so that the page itself stays put.
function command(cmd, params) {
  const id = String(nextId++);
  let url = cmdPage + "?CMD=" + cmd + "&ID=" + id;
  for (const [name, value] of Object.entries(params || {})) {
    url += "&" + name + "=" + escape(value);
  }
  const frame = document.createElement("iframe");
  frame.style.display = "none";
  frame.src = url;
  document.body.appendChild(frame);
  setTimeout(() => frame.remove(), 3000);
  return id;
}

function field(data, name) {
  const m = new RegExp(name + ':"([^"]*)"').exec(data) || new RegExp(name + ":\\s*(-?\\d+)").exec(data);
  return m ? m[1] : "";
}

function bytes(n) {
  n = Number(n);
  if (n >= 1 << 30) return (n / (1 << 30)).toFixed(2) + " GiB";
  if (n >= 1 << 20) return (n / (1 << 20)).toFixed(1) + " MiB";
  if (n >= 1024) return (n / 1024).toFixed(1) + " KiB";
  return n + " B";
}

// What a failed download's "stopErr: N" means, for the player (docs/failures.md
// lists the numbers for page authors).
const stopCauses = {
  0: () => 'the download stopped',
  1: () => 'the transfer failed',
  2: () => 'the downloaded file is damaged (its check does not match)',
  3: () => 'the files could not be put in place',
  4: () => 'writing to the disk failed',
  5: (missing) => 'not enough free space: ' + bytes(missing) + ' more needed',
  6: () => 'the server refused the file',
  7: () => 'the download server cannot be reached',
  8: () => 'the secure connection to the download server failed',
};
let dlSizes = {current: 0, total: 0};

function stopSentence(data) {
  const m = /stopErr:\s*(\d+)/.exec(data);
  const cause = m ? Number(m[1]) : 0;
  const words = stopCauses[cause];
  return words ? words(Math.max(0, dlSizes.total - dlSizes.current)) :
                 'the download failed (cause ' + cause + ')';
}

function eta(current, total, speed) {
  const left = Number(total) - Number(current);
  if (!(Number(speed) > 0) || left <= 0) return '';
  const s = Math.ceil(left / Number(speed));
  const hh = Math.floor(s / 3600), mm = Math.floor(s / 60) % 60, ss = s % 60;
  return 'ETA ' + (hh ? hh + ':' : '') + String(mm).padStart(hh ? 2 : 1, '0') + ':' +
      String(ss).padStart(2, '0');
}

// A new game starts from an empty bar, not from the last one's figures.
function clearDownloadView() {
  dlSizes = {current: 0, total: 0};
  setBar('dlBar', 0, 0);
  for (const id of ['dlSize', 'dlSpeed', 'dlEta']) $(id).textContent = '';
}

function setBar(bar, current, total) {
  const share = Number(total) > 0 ? Math.min(100, (100 * Number(current)) / Number(total)) : 0;
  $(bar).style.width = share.toFixed(1) + "%";
}

function logEvent(result, id, event, data) {
  const row = document.createElement("tr");
  if (result !== "0") row.className = "fail";
  for (const text of [new Date().toLocaleTimeString(), result, id, event, data]) {
    const cell = document.createElement("td");
    cell.textContent = text;
    row.appendChild(cell);
  }
  row.lastChild.className = "data";
  $("eventLog").tBodies[0].prepend(row);
  $("eventCount").textContent = String($("eventLog").tBodies[0].rows.length);
}

function setFolder(path) {
  folder = path;
  $("folder").textContent = path || "(none yet)";
  if (path) {
    if (!$("zipFile").value) $("zipFile").value = path + "/archive-quest.zip";
    if (!$("zipPath").value) $("zipPath").value = path + "/archive-quest";
  }
}

const handlers = {
  init() {
    $("status").textContent = "launcher ready";
    $("status").className = "ready";
    command("getVersion");
    command("getFolder");
    command("getStatus");
  },
  getVersion(r, data) { $("version").textContent = "launcher " + field(data, "ver"); },
  getFolder(r, data) { setFolder(field(data, "path")); },
  changeFolder(r, data) { setFolder(field(data, "path")); },
  getStatus(r, data) { $("portalText").textContent = "status (" + r + "): " + data; },
  downloadStarted(r, data) {
    $("dlState").textContent = r === "0" ? "downloading " + field(data, "gid") : "not started (" + r + ")";
    if (r === '0') {
      dlSizes = {
        current: Number(field(data, 'currentSize')),
        total: Number(field(data, 'totalSize'))
      };
      setBar('dlBar', dlSizes.current, dlSizes.total);
    }
  },
  downloadProgress(r, data) {
    const cur = field(data, 'currentSize'), total = field(data, 'totalSize'),
          speed = field(data, 'speed');
    dlSizes = {current: Number(cur), total: Number(total)};
    setBar("dlBar", cur, total);
    $("dlSize").textContent = bytes(cur) + " of " + bytes(total);
    $('dlSpeed').textContent = bytes(speed) + '/s';
    $('dlEta').textContent = eta(cur, total, speed);
  },
  downloadStopped(r, data) {
    $('dlState').textContent = r === '10000' ? 'stopped by the session server' :
        r === '0'                            ? 'stopped' :
        r === '2'                            ? stopSentence(data) :
                                               'not stopped (' + r + ')';
    $("dlSpeed").textContent = "";
    $('dlEta').textContent = '';
  },
  downloadCompleted(r, data) {
    $("dlState").textContent = "completed " + field(data, "gid");
    $("dlSpeed").textContent = "";
    $('dlEta').textContent = '';
    setBar("dlBar", 1, 1);
    const exe = field(data, "executablePath");
    $("exePath").value = exe;
    if (exe && !$("scFile").value) $("scFile").value = exe;
  },
  getUserFile(r, data) {
    const body = $("userFiles").tBodies[0];
    body.replaceChildren();
    const re = /path:"([^"]*)", currentSize:(\d+), totalSize:(\d+), md5:"([^"]*)"/g;
    for (let m; (m = re.exec(data)) !== null;) {
      const row = body.insertRow();
      for (const text of [m[1], bytes(m[2]), bytes(m[3]), m[4]])
        row.insertCell().textContent = text;
    }
    if (r !== "0") body.insertRow().insertCell().textContent = "none (result " + r + ")";
  },
  appExtractFileStarted(r, data) {
    $("zipState").textContent = r === "0" ? "extracting" : "could not start";
    setBar("zipBar", field(data, "currentSize"), field(data, "totalSize"));
  },
  appExtractFileProgress(r, data) {
    const cur = field(data, "currentSize"), total = field(data, "totalSize");
    setBar("zipBar", cur, total);
    $("zipState").textContent = "extracting " + bytes(cur) + " of " + bytes(total);
  },
  appExtractFileCompleted() {
    setBar('zipBar', 1, 1);
    $('zipState').textContent = 'extracted';
  },
  appExtractFileStopped(r) { $('zipState').textContent = 'extraction stopped (' + r + ')'; },
};
for (const name of ["appRegCreateKey", "appRegDeleteKey", "appRegGetChild", "appRegCreateValue",
                    "appRegDeleteValue", "appRegGetValue"]) {
  handlers[name] = (r, data) => { $("regText").textContent = name + " → " + r + "\n" + data; };
}

// Every page event also goes to the portal, which lists them for people
// and tests at /vantexor/pageevents.aspx.
function echoToPortal(result, id, event, data) {
  const body = new URLSearchParams({ result, id, event, data });
  fetch("/vantexor/pageevents.aspx", { method: "POST", body, keepalive: true }).catch(() => {});
}

// The launcher calls this with four texts for every page event.
window.vantexorEvent = function (result, id, event, data) {
  logEvent(result, id, event, data);
  echoToPortal(result, id, event, data);
  const handler = handlers[event];
  if (handler) handler(result, data, id);
};

const params = {
  downloadStart: () => ({ GID: $("gid").value, INIT: $("fresh").checked ? "Y" : "N" }),
  downloadStop: () => ({ GID: $("gid").value }),
  appExecute: () => ({ PATH: $("exePath").value }),
  appExtractFile: () => ({ FILE: $("zipFile").value, PATH: $("zipPath").value }),
  appRegCreateKey: () => ({ PATH: $("regPath").value }),
  appRegDeleteKey: () => ({ PATH: $("regPath").value }),
  appRegGetChild: () => ({ PATH: $("regPath").value }),
  appRegCreateValue: () => ({ PATH: $("regPath").value, NAME: $("regName").value, TYPE: $("regType").value,
                              DATA: $("regData").value }),
  appRegDeleteValue: () => ({ PATH: $("regPath").value, NAME: $("regName").value }),
  appRegGetValue: () => ({ PATH: $("regPath").value, NAME: $("regName").value }),
  appCreateShortCut: () => ({ FILE: $("scFile").value, PATH: $("scPath").value, DESC: $("scDesc").value }),
  appCreateStartMenu: () => ({ PATH: $("menuPath").value }),
  appOpenBrowser: () => ({ URL: $("openUrl").value }),
};

for (const button of document.querySelectorAll("button[data-cmd]")) {
  button.addEventListener("click", () => {
    const cmd = button.dataset.cmd;
    if (cmd === 'downloadStart') clearDownloadView();
    command(cmd, params[cmd] ? params[cmd]() : {});
  });
}
for (const button of document.querySelectorAll("#consoleNav button")) {
  button.addEventListener("click", () => {
    for (const other of document.querySelectorAll("#consoleNav button, .tab")) other.classList.remove("on");
    button.classList.add("on");
    $(button.dataset.tab).classList.add("on");
  });
}
$('gid').addEventListener('change', () => {
  clearDownloadView();
  $('dlState').textContent = 'idle';
});
$("openUrl").value = location.origin + "/vantexor/";
// The shortcut goes where shortcuts go (the desktop, else the application
// menu), never into whatever folder the launcher happens to run in.
fetch('/vantexor/shortcutfolder.aspx', {cache: 'no-store'})
    .then((reply) => (reply.ok ? reply.text() : ''))
    .then((shortcutFolder) => {
      if (shortcutFolder && !$('scPath').value)
        $('scPath').value = shortcutFolder + '/Vantexor Demo.desktop';
    })
    .catch(() => {});

async function showPortal(path) {
  const reply = await fetch(path, { cache: "no-store" });
  $("portalText").textContent = await reply.text();
}
$("sessionStop").addEventListener("click", () => showPortal("/vantexor/session.aspx?stop=1"));
$("showReports").addEventListener("click", () => showPortal("/vantexor/Log.aspx"));

// Opened as index.html?remote=1 (the portal's --remote-page), the page also
// runs the commands queued at /vantexor/pagecommands.aspx, one query a line
// such as "CMD=downloadStart&GID=1002&INIT=Y", so that a script can drive
// the launcher through the page as a person would with the buttons (or
// "CLICK=.card[data-gid='1002'] button.main" to press one of them).
async function pollCommands() {
  try {
    const reply = await fetch("/vantexor/pagecommands.aspx", { cache: "no-store" });
    for (const line of (await reply.text()).split("\n")) {
      if (!line) continue;
      const query = new URLSearchParams(line);
      // CLICK=selector presses a button as the player would; SET=selector
      // with VALUE=v changes a control.
      const target = query.get("CLICK") || query.get("SET");
      if (target) {
        const element = document.querySelector(target);
        if (element && query.has("CLICK")) element.click();
        if (element && query.has("SET")) {
          element.value = query.get("VALUE");
          element.dispatchEvent(new Event("change"));
        }
        continue;
      }
      const cmd = query.get("CMD");
      query.delete("CMD");
      if (cmd) command(cmd, Object.fromEntries(query));
    }
  } catch (e) {
    // the portal is away for a moment: the next poll tries again
  }
  setTimeout(pollCommands, 200);
}
if (new URLSearchParams(location.search).has("remote")) pollCommands();
