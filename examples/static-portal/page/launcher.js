// The static portal's launcher page. It gives the launcher commands by
// navigating hidden frames to command addresses, and the launcher answers
// by calling vantexorEvent(result, id, event, data), the handler the
// configuration names (jsEventHandler). The commands and events are in
// docs/page-protocol.md.
"use strict";

const $ = (id) => document.getElementById(id);

// ---- Giving commands ---------------------------------------------------

// The configuration's appCommandURL is "cmd.aspx": any address whose last
// path segment is cmd.aspx is a command. A relative address keeps the
// referrer, which the launcher needs to know the command comes from the
// portal.
const COMMAND_PAGE = "/vantexor/cmd.aspx";
let lastId = 0;

// Sends CMD with its parameters and returns the ID its answers will carry.
// Values are encoded with escape(): the launcher decodes %XX and %uXXXX.
function command(cmd, params = {}) {
  const id = String(++lastId);
  let url = COMMAND_PAGE + "?CMD=" + cmd + "&ID=" + id;
  for (const [name, value] of Object.entries(params)) url += "&" + name + "=" + escape(value);
  // A frame of its own for each command, so that the page stays put; the
  // launcher cancels the navigation, and the frame goes after a while.
  const frame = document.createElement("iframe");
  frame.hidden = true;
  frame.src = url;
  document.body.appendChild(frame);
  setTimeout(() => frame.remove(), 5000);
  return id;
}

// ---- Reading event data --------------------------------------------------

// Data is script-object text with unquoted keys ({gid:"7",currentSize:0,
// totalSize:10}), not JSON: fields are read one by one.
function text(data, name) {
  const m = new RegExp("\\b" + name + ':"([^"]*)"').exec(data);
  return m ? m[1] : "";
}
function number(data, name) {
  const m = new RegExp("\\b" + name + ":\\s*(-?\\d+)").exec(data);
  return m ? Number(m[1]) : 0;
}

// ---- Words for the player --------------------------------------------------

function size(bytes) {
  if (bytes >= 1 << 30) return (bytes / (1 << 30)).toFixed(2) + " GiB";
  if (bytes >= 1 << 20) return (bytes / (1 << 20)).toFixed(1) + " MiB";
  if (bytes >= 1024) return (bytes / 1024).toFixed(0) + " KiB";
  return bytes + " B";
}

// The time left at the current speed, "" while there is no speed yet.
function timeLeft(current, total, speed) {
  if (speed <= 0 || current >= total) return "";
  const s = Math.ceil((total - current) / speed);
  const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60;
  return (h ? h + " h " : "") + (h || m ? m + " min " : "") + (s % 60) + " s left";
}

// Why a download failed: the N of "stopErr: N" (docs/failures.md).
const CAUSES = {
  0: "The download stopped.",
  1: "The transfer failed. Please try again later.",
  2: "A downloaded file is damaged (its check does not match). Please try again later.",
  3: "The files could not be put in place in the download folder.",
  4: "Writing to the disk failed.",
  5: "There is not enough free space in the download folder.",
  6: "The server refused a file of the game.",
  7: "The download server cannot be reached.",
  8: "The secure connection to the download server failed.",
};
function cause(data) {
  const n = number(data, "stopErr");
  return CAUSES[n] || "The download failed (cause " + n + ").";
}

// Why a download could not start: the result of "downloadStarted".
const START_FAILURES = {
  1: "Another download is already running.",
  2: "No download folder was chosen.",
  7: "The download could not be started.",
  8: "This game is not available at the moment.",
  9: "The portal's information about this game is damaged.",
  10: "The portal could not be reached.",
};

// ---- The page ------------------------------------------------------------

let current = null;  // {gid, id} of the download this page started
let program = "";    // the finished game's program, for the Play button

function show(message) { $("message").textContent = message; }

function showProgress(data) {
  const done = number(data, "currentSize"), total = number(data, "totalSize");
  const speed = number(data, "speed");
  $("bar").style.width = (total > 0 ? (100 * done) / total : 0).toFixed(1) + "%";
  $("figures").textContent = size(done) + " of " + size(total) +
      (speed > 0 ? " at " + size(speed) + "/s, " + timeLeft(done, total, speed) : "");
}

function start(gid, fresh) {
  show("");
  $("download").hidden = false;
  $("title").textContent = "Game " + gid + ": preparing...";
  $("figures").textContent = "";
  $("bar").style.width = "0";
  $("stop").hidden = false;
  $("play").hidden = true;
  // INIT "Y" throws away what an earlier try downloaded.
  const id = command("downloadStart", {GID: gid, INIT: fresh ? "Y" : "N"});
  current = {gid, id};
}

function stop() {
  if (current) command("downloadStop", {GID: current.gid});
}

// appExecute takes a whole command line: a path with blanks is quoted.
function play() {
  if (program) command("appExecute", {PATH: '"' + program + '"'});
}

// The download is over, one way or another.
function ended() {
  current = null;
  $("stop").hidden = true;
}

// Every answer and event of the launcher arrives here.
function vantexorEvent(result, id, event, data) {
  switch (event) {
    case "init":  // start-up over: the page may give commands
      command("getFolder");
      command("getStatus");
      break;
    case "getFolder":
    case "changeFolder":
      $("path").textContent = text(data, "path") || "(none yet: you will be asked)";
      break;
    case "getStatus":  // a download still running from before a reload
      if (text(data, "inProgress") === "Y") show("A download is running.");
      break;
    case "downloadStarted":
      if (result !== "0") {
        $("download").hidden = true;
        show(START_FAILURES[result] || "The download could not start (" + result + ").");
        ended();
        break;
      }
      $("title").textContent = "Game " + text(data, "gid") + ": downloading";
      showProgress(data);
      break;
    case "downloadProgress":
      showProgress(data);
      break;
    case "downloadCompleted":
      $("title").textContent = "Game " + text(data, "gid") + ": ready";
      $("bar").style.width = "100%";
      $("figures").textContent = "";
      program = text(data, "executablePath");
      $("play").hidden = !program;
      show("Download complete.");
      ended();
      break;
    case "appExecute":
      if (result !== "0") show("The game could not be started.");
      break;
    case "downloadStopped":
      ended();
      if (result === "0") {
        $("title").textContent = "Game " + text(data, "gid") + ": stopped";
        show("Stopped. Download again to go on where it stopped.");
      } else if (result === "2") {
        $("title").textContent = "Download failed";
        show(cause(data));
      } else if (result === "10000") {
        show("The portal stopped the download.");
      }
      break;
    case "getUserFile":
      showUnfinished(result, data);
      break;
  }
}

// The partial downloads of the folder, with how far each got.
function showUnfinished(result, data) {
  const list = $("files");
  list.textContent = "";
  if (result !== "0") {
    list.textContent = result === "1" ? "(a download is running)" : "(none)";
    return;
  }
  const item = /\{path:"([^"]*)", currentSize:(\d+), totalSize:(\d+)/g;
  for (let m; (m = item.exec(data));) {
    const li = document.createElement("li");
    li.textContent = m[1].split("/").pop().replace(/\.vantexo$/, "") + ": " +
        size(Number(m[2])) + " of " + size(Number(m[3]));
    list.appendChild(li);
  }
}

// One row per game of games.js: a download button and a fresh start.
for (const game of GAMES) {
  const row = $("games").insertRow();
  row.insertCell().textContent = "Game " + game.gid;
  row.insertCell().textContent = size(game.size);
  const download = document.createElement("button");
  download.textContent = "Download";
  download.onclick = () => start(game.gid, false);
  const again = document.createElement("button");
  again.textContent = "Start over";
  again.onclick = () => start(game.gid, true);
  row.insertCell().append(download, " ", again);
}
$("stop").onclick = stop;
$("play").onclick = play;
$("change").onclick = () => command("changeFolder");
$("list").onclick = () => command("getUserFile");
