// The debug page: reads the game's debug server (variables, call stack, picture memory) and
// posts Lua typed into the console. Served from the game's debug-server root.
'use strict';

const state = { variables: new Map(), previous: new Map(), filter: '' };

function setStatus(text, isError) {
  const status = document.getElementById('status');
  status.textContent = text;
  status.classList.toggle('error', !!isError);
}

// The game answers in its own character set (UTF-8, Shift_JIS or EUC-JP) without naming it:
// an answer that is not valid UTF-8 is read as Shift_JIS.
function decodeGameText(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (error) {
    return new TextDecoder('shift_jis').decode(bytes);
  }
}

async function fetchText(path, options) {
  const answer = await fetch(path, Object.assign({ cache: 'no-store' }, options));
  if (!answer.ok) throw new Error(path + ' answered ' + answer.status + ': ' + (await answer.text()).trim());
  return decodeGameText(await answer.arrayBuffer());
}

// Requests that run code or write files must carry the game's token in the X-Kadrell-Token
// header, so that no other web page open in this browser can make them. The game hands the
// token to its own pages only (GET /token) and makes a new one each time it starts, so a
// refused request asks for it again once.
let token = null;

async function fetchWithToken(path, options) {
  for (const renew of [false, true]) {
    if (renew || token === null) token = (await fetchText('/token')).trim();
    const headers = Object.assign({}, options.headers, { 'X-Kadrell-Token': token });
    const answer = await fetch(path, Object.assign({ cache: 'no-store' }, options, { headers }));
    if (answer.status === 403 && !renew) continue;
    if (!answer.ok) throw new Error(path + ' answered ' + answer.status + ': ' + (await answer.text()).trim());
    return decodeGameText(await answer.arrayBuffer());
  }
}

// "/var" answers one line per variable: <tab>"name": "value", with backslashes doubled and
// line feeds written as \n but double quotes left as they are, so it is read line by line
// rather than as JSON.
function parseVariables(text) {
  const variables = new Map();
  for (const line of text.split('\n')) {
    if (!line.startsWith('\t"')) continue;
    const separator = line.indexOf('": "');
    if (separator < 0) continue;
    const name = line.slice(2, separator);
    let raw = line.slice(separator + 4);
    raw = raw.endsWith('",') ? raw.slice(0, -2) : raw.endsWith('"') ? raw.slice(0, -1) : raw;
    variables.set(name, raw.replace(/\\(\\|n)/g, (_, c) => (c === 'n' ? '\n' : '\\')));
  }
  return variables;
}

function renderVariables() {
  const body = document.querySelector('#variables tbody');
  const filter = state.filter.toLowerCase();
  const rows = [];
  for (const [name, value] of state.variables) {
    if (filter && !name.toLowerCase().includes(filter) && !value.toLowerCase().includes(filter)) continue;
    const row = document.createElement('tr');
    row.dataset.name = name;
    if (state.previous.size && state.previous.get(name) !== value) row.classList.add('changed');
    const nameCell = document.createElement('td');
    nameCell.className = 'name';
    nameCell.textContent = name;
    const valueCell = document.createElement('td');
    valueCell.className = 'value';
    valueCell.textContent = value;
    row.append(nameCell, valueCell);
    rows.push(row);
  }
  body.replaceChildren(...rows);
}

// "/memory_layer": pictures in use and cached pictures as name,bytes, pairs ending in the
// total, then the glyph atlas bytes.
function renderMemory(text) {
  const lines = text.split('\n');
  const box = document.getElementById('memory');
  box.replaceChildren();
  const describe = (title, line) => {
    const fields = (line || '').split(',');
    const total = fields.pop();
    const pictures = [];
    for (let i = 0; i + 1 < fields.length; i += 2) pictures.push(fields[i] + ' (' + fields[i + 1] + ' bytes)');
    const block = document.createElement('div');
    block.textContent = title + ': ' + (total || '0') + ' bytes' + (pictures.length ? ' — ' + pictures.join(', ') : '');
    box.append(block);
  };
  describe('in use', lines[0]);
  describe('cached', lines[1]);
  const glyphs = document.createElement('div');
  glyphs.textContent = 'glyph atlases: ' + (lines[2] || '0') + ' bytes';
  box.append(glyphs);
}

async function refresh() {
  try {
    const [variables, trace, memory] = await Promise.all([
      fetchText('/var'), fetchText('/trace'), fetchText('/memory_layer')]);
    state.previous = state.variables;
    state.variables = parseVariables(variables);
    renderVariables();
    document.getElementById('trace').textContent = trace;
    renderMemory(memory);
    setStatus('updated ' + new Date().toLocaleTimeString());
  } catch (error) {
    setStatus('the game does not answer: ' + error.message, true);
  }
}

function appendConsole(className, text) {
  const output = document.getElementById('console-output');
  const entry = document.createElement('div');
  entry.className = className;
  entry.textContent = text;
  output.append(entry);
  output.scrollTop = output.scrollHeight;
}

async function runLua() {
  const input = document.getElementById('lua-input');
  const functionName = document.getElementById('lua-function').value.trim();
  const code = input.value;
  if (!code.trim() && !functionName) return;
  appendConsole('code', code + (functionName ? '  → ' + functionName + '()' : ''));
  try {
    const path = functionName ? '/lua/' + encodeURIComponent(functionName) : '/lua';
    const answer = await fetchWithToken(path, { method: 'POST', body: code, headers: { 'Content-Type': 'text/plain' } });
    appendConsole('answer', answer);
    input.value = '';
  } catch (error) {
    appendConsole('error', error.message);
  }
  refresh();
}

document.getElementById('filter').addEventListener('input', (event) => {
  state.filter = event.target.value;
  renderVariables();
});
document.getElementById('console').addEventListener('submit', (event) => {
  event.preventDefault();
  runLua();
});
document.getElementById('lua-input').addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && !event.shiftKey) {
    event.preventDefault();
    runLua();
  }
});
document.getElementById('dump-glyphs').addEventListener('click', async () => {
  try {
    await fetchWithToken('/font_cache', {});
    setStatus('glyph cache written to _font_cache/');
  } catch (error) {
    setStatus(error.message, true);
  }
});

setInterval(() => {
  if (document.getElementById('auto-refresh').checked) refresh();
}, 1000);
refresh();
