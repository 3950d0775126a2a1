'use strict';
// Feeds dictionaries to marlix in throw-away repositories, type-checks each
// generated web/src/api/dict.ts together with a small consumer under
// `tsc --strict --noEmit`, then compiles both to CommonJS and loads them in a
// fresh V8 context: every code must map to exactly its display text, unknown
// codes must come back unchanged, and importing must do nothing but define
// YAV_CN and yavText.
//
//   MARLIX=/path/to/marlix node --test dict.test.js
//
// Set MARLIX_TS_KEEP=1 to keep the temporary directory for inspection.

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');

const TSC = require.resolve('typescript/bin/tsc');
const TSC_FLAGS = [
  '--strict',
  '--target', 'es2020',
  '--module', 'commonjs',
  '--lib', 'es2020',
  '--pretty', 'false',
];

const TAB = '\t';

// Everything before the dictionary in each API document.
const OPENAPI_HEAD = `openapi: 3.0.3
info:
  title: dict test
  version: "1"
paths: {}
`;

// The way the front end uses the module: both names imported, typed uses.
const CONSUMER = `import { YAV_CN, yavText } from './api/dict'

export const table: Readonly<Record<string, string>> = YAV_CN

export function lookup(code: string): string {
  const text: string = yavText(code)
  return text
}

export function known(code: string): boolean {
  const hit: string | undefined = YAV_CN[code]
  return hit !== undefined
}
`;

// Codes tried as unknown in every dictionary that does not define them.
const COMMON_UNKNOWN = ['NO_SUCH_CODE', 'E99999', '', ' ', 'injected', 'pwned'];

// A double-quoted YAML scalar whose value is exactly `s`.
function dq(s) {
  let out = '"';
  for (const ch of s) {
    const cp = ch.codePointAt(0);
    if (ch === '\\') out += '\\\\';
    else if (ch === '"') out += '\\"';
    else if (ch === '\n') out += '\\n';
    else if (ch === '\r') out += '\\r';
    else if (ch === '\t') out += '\\t';
    else if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) {
      out += '\\x' + cp.toString(16).padStart(2, '0');
    } else if (cp === 0x2028 || cp === 0x2029 || cp === 0xfeff) {
      out += '\\u' + cp.toString(16).padStart(4, '0');
    } else out += ch;
  }
  return out + '"';
}

// Every control character the YAML reader refuses raw, U+0000..U+001F but
// tab, line feed and carriage return, and DEL.
const RAW_CONTROLS = [];
for (let cp = 0; cp < 0x20; cp++) {
  if (cp !== 0x09 && cp !== 0x0a && cp !== 0x0d) RAW_CONTROLS.push(cp);
}
RAW_CONTROLS.push(0x7f);
const ALL_CONTROLS = String.fromCharCode(...RAW_CONTROLS);

// The C1 controls, and the characters that reorder how a line is shown.
const C1_CONTROLS = String.fromCharCode(
  ...Array.from({ length: 0x20 }, (_, i) => 0x80 + i));
const BIDI_FORMATTING = String.fromCharCode(
  0x061c, 0x200e, 0x200f, 0x202a, 0x202b, 0x202c, 0x202d, 0x202e,
  0x2066, 0x2067, 0x2068, 0x2069);

function largeCase(count) {
  const lines = ['x-yav-dict:'];
  const expect = {};
  for (let i = 0; i < count; i++) {
    const n = String(i).padStart(5, '0');
    let code = `E${n}`;
    if (i % 97 === 0) code = `Q'${n}`;
    else if (i % 50 === 1) code = String(10000 + i);
    let text = `第${i}号错误: it's ${n}`;
    if (i % 10 === 0) text += ' C:\\new\\';
    if (i % 13 === 0) text += '\n第二行\r';
    if (i % 17 === 0) text += '\u2028\u2029';
    if (i % 19 === 0) text += '\0\x7f\x1b';
    if (i % 29 === 0) text += '\t😀';
    let yamlValue = dq(text);
    if (i % 23 === 5) {
      yamlValue = String(i);
      text = String(i);
    } else if (i % 31 === 7) {
      yamlValue = `${i}.50`;
      text = `${i}.5`;
    }
    const yamlCode = i % 2 === 0 ? dq(code) : `'${code.replace(/'/g, "''")}'`;
    lines.push(`  ${yamlCode}: ${yamlValue}`);
    expect[code] = text;
  }
  return {
    name: `a large dictionary (${count} generated codes)`,
    yaml: lines.join('\n') + '\n',
    expect,
    unknown: [`E${String(count).padStart(5, '0')}`, 'Q\'00001', '10000', 'E0000'],
  };
}

// Byte strings that are not UTF-8, written through !!binary: the page must
// show what a WHATWG decoder (TextDecoder, as a browser reads a file) makes
// of the raw bytes, and the module itself must stay UTF-8.
const ILL_FORMED = {
  FF: 'ff',
  FE_FF: '61feff62',
  LONE_CONTINUATION: '80',
  CONTINUATIONS: '7880bf79',
  OVERLONG_C0: 'c080',
  OVERLONG_C1: 'c1bf',
  CUT_2_AT_END: '6162c3',
  CUT_2_BY_ASCII: 'c328',
  CUT_2_BY_QUOTE: 'c327',
  CUT_3_ONE: 'e9',
  CUT_3_TWO: 'e994',
  CUT_3_TWO_THEN_CHAR: 'e994e99499',
  CUT_E2_80: 'e280',
  CUT_E2_80_LF: 'e2800a',
  OVERLONG_E0_80: 'e08080',
  OVERLONG_E0_9F: 'e09fbf',
  U0800: 'e0a080',
  SURROGATE_ED_A0: 'eda080',
  SURROGATE_ED_BF: 'edbfbf',
  UD7FF: 'ed9fbf',
  CUT_4_THREE: 'f09f98',
  CUT_4_THREE_THEN_FULL: 'f09f98f09f9880',
  OVERLONG_F0_80: 'f0808080',
  U10000: 'f0908080',
  U10FFFF: 'f48fbfbf',
  PAST_MAX_F4_90: 'f4908080',
  F5: 'f5808080',
  F8_FC: 'f888808080fc',
  LEAD_THEN_LEAD: 'e4f09f9880',
  MIXED: 'e99499ffe8afaf',
  LINE_SEPARATOR_CUT: 'e280e280a8',
};

function illFormedCase() {
  const lines = ['x-yav-dict:'];
  const expect = {};
  const decode = (hex) => new TextDecoder().decode(Buffer.from(hex, 'hex'));
  for (const [name, hex] of Object.entries(ILL_FORMED)) {
    const b64 = Buffer.from(hex, 'hex').toString('base64');
    lines.push(`  BIN_${name}: !!binary ${b64}`);
    expect[`BIN_${name}`] = decode(hex);
  }
  lines.push(`  BIN_IN_LIST: [!!binary /w==, a, !!binary 6ZQ=]`);
  expect.BIN_IN_LIST = `[${decode('ff')} a ${decode('e994')}]`;
  lines.push(`  BIN_IN_MAP: {k: !!binary wyc=}`);
  expect.BIN_IN_MAP = `map[k:${decode('c327')}]`;
  return {
    name: 'bytes that are not UTF-8 show as a WHATWG decoder shows them',
    yaml: lines.join('\n') + '\n',
    expect,
    unknown: ['BIN_', '\ufffd'],
  };
}

const CASES = [
  {
    name: 'single quotes in codes and texts, injection attempts',
    yaml: String.raw`x-yav-dict:
  "it's": 'it''s'
  "'": "'"
  "''": "'''"
  "a'b'c": "don't 'quote' me"
  "x': 'evil', 'y": tries to add entries
  "'; globalThis.pwned = 1; '": "'; globalThis.pwned = 1; '"
  Q_CLOSE: "'}; globalThis.pwned = 2; const o = {'"
  Q_EXPORT: "'}\nexport const pwned = 3\nconst rest = {'"
  Q_ENTRY: "',\n  'injected': 'yes"
  Q_TEMPLATE: "${'`$'}{globalThis.pwned = 4}${'`'}"
  Q_PLAIN: it's plain
  Q_DOUBLE: say "hi"
`,
    expect: {
      "it's": "it's",
      "'": "'",
      "''": "'''",
      "a'b'c": "don't 'quote' me",
      "x': 'evil', 'y": 'tries to add entries',
      "'; globalThis.pwned = 1; '": "'; globalThis.pwned = 1; '",
      Q_CLOSE: "'}; globalThis.pwned = 2; const o = {'",
      Q_EXPORT: "'}\nexport const pwned = 3\nconst rest = {'",
      Q_ENTRY: "',\n  'injected': 'yes",
      Q_TEMPLATE: '`${globalThis.pwned = 4}`',
      Q_PLAIN: "it's plain",
      Q_DOUBLE: 'say "hi"',
    },
    unknown: ['its', 'it\u2019s', 'x', 'evil', 'y', "x'", "'''"],
  },
  {
    name: 'backslashes alone, trailing, before a quote, before u and x',
    yaml: String.raw`x-yav-dict:
  B_ALONE: "\\"
  B_SINGLE_QUOTED: '\'
  B_PATH: 'C:\new\table'
  B_PLAIN: C:\temp\x41
  B_TRAIL: "trail\\"
  B_BEFORE_QUOTE: "\\'"
  B_BEFORE_QUOTE_SQ: '\'''
  B_U: '\u0041'
  B_U_BRACE: '\u{1F600}'
  B_X: '\x41\0'
  B_OCTAL: '\101\7'
  B_DOUBLE: "\\\\"
  B_BEFORE_LF: "a\\\nb"
  'C:\dir\': path code
  '\n': backslash-n code
  '\': backslash code
  "\\'": backslash-quote code
`,
    expect: {
      B_ALONE: '\\',
      B_SINGLE_QUOTED: '\\',
      B_PATH: 'C:\\new\\table',
      B_PLAIN: 'C:\\temp\\x41',
      B_TRAIL: 'trail\\',
      B_BEFORE_QUOTE: "\\'",
      B_BEFORE_QUOTE_SQ: "\\'",
      B_U: '\\u0041',
      B_U_BRACE: '\\u{1F600}',
      B_X: '\\x41\\0',
      B_OCTAL: '\\101\\7',
      B_DOUBLE: '\\\\',
      B_BEFORE_LF: 'a\\\nb',
      'C:\\dir\\': 'path code',
      '\\n': 'backslash-n code',
      '\\': 'backslash code',
      "\\'": 'backslash-quote code',
    },
    unknown: ['\n', 'C:\\dir', 'A', "'"],
  },
  {
    name: 'line feeds, carriage returns, U+2028 and U+2029',
    yaml: String.raw`x-yav-dict:
  L_LF: "one\ntwo"
  L_CR: "cr\rhere"
  L_CRLF: "crlf\r\n"
  L_ONLY_LF: "\n"
  L_LITERAL: |
    line one
      indented two
    line three
  L_STRIP: |-
    strip
    chomp
  L_FOLDED: >
    folded
    text

    next paragraph
  L_FOLDED_STRIP: >-
    a
    b
  L_KEEP: |+
    keep

  L_LS: "before\u2028after"
  L_PS: "before\u2029after"
  L_YAML_NAMED: "\N|\L|\P|\_"
  "code\nwith LF": lf code
  "code\rwith CR": cr code
  "code\u2028LS": ls code
  "code\u2029PS": ps code
`,
    expect: {
      L_LF: 'one\ntwo',
      L_CR: 'cr\rhere',
      L_CRLF: 'crlf\r\n',
      L_ONLY_LF: '\n',
      L_LITERAL: 'line one\n  indented two\nline three\n',
      L_STRIP: 'strip\nchomp',
      L_FOLDED: 'folded text\nnext paragraph\n',
      L_FOLDED_STRIP: 'a b',
      L_KEEP: 'keep\n\n',
      L_LS: 'before\u2028after',
      L_PS: 'before\u2029after',
      L_YAML_NAMED: '\u0085|\u2028|\u2029|\u00a0',
      'code\nwith LF': 'lf code',
      'code\rwith CR': 'cr code',
      'code\u2028LS': 'ls code',
      'code\u2029PS': 'ps code',
    },
    unknown: ['code', 'codewith LF', 'code\r\nwith LF', 'code\\nwith LF'],
  },
  {
    name: 'tabs and control characters',
    yaml: String.raw`x-yav-dict:
  T_ESCAPED: "a\tb"
  T_RAW_DQ: "a${TAB}b"
  T_RAW_SQ: '${TAB}lead and trail${TAB}'
  C_NUL: "\0"
  C_NUL_MID: "nul\0mid"
  C_01: "\x01"
  C_1F: "\x1f"
  C_7F: "\x7f"
  C_NAMED: "\a\b\e\f\v"
  C_ALL: ${dq(ALL_CONTROLS)}
  C_C1: "\x80\x9f"
  "\0": nul code
  "\x1b[31m": escape code
  "\t": tab code
  "\x7f": del code
`,
    expect: {
      T_ESCAPED: 'a\tb',
      T_RAW_DQ: 'a\tb',
      T_RAW_SQ: '\tlead and trail\t',
      C_NUL: '\0',
      C_NUL_MID: 'nul\0mid',
      C_01: '\x01',
      C_1F: '\x1f',
      C_7F: '\x7f',
      C_NAMED: '\x07\x08\x1b\x0c\x0b',
      C_ALL: ALL_CONTROLS,
      C_C1: '\u0080\u009f',
      '\0': 'nul code',
      '\x1b[31m': 'escape code',
      '\t': 'tab code',
      '\x7f': 'del code',
    },
    unknown: ['\\0', '\\x00', '[31m', '\x1b', '\t\t', '0'],
  },
  {
    // The values stay exactly the same; only the module spells them as
    // escapes, so that a terminal showing it (git diff, cat) or a reviewer
    // reading it sees what is there.
    name: 'C1 controls and bidirectional formatting characters',
    yaml: String.raw`x-yav-dict:
  B_NEL: "line\x85next"
  B_CSI: "\x9b31mred\x9b0m"
  B_C1_ALL: ${dq(C1_CONTROLS)}
  B_TROJAN: "admin\u202e\u2066// check\u2069\u2066 end"
  B_BIDI_ALL: ${dq(BIDI_FORMATTING)}
  B_NEIGHBOURS: "\u00a0\u061b\u061d\u200d\u2010\u2027\u202f\u2065\u206a"
  "code\u202eRLO": rlo code
  "code\x9bCSI": csi code
  "\u2066isolate\u2069": isolate code
`,
    expect: {
      B_NEL: 'line\u0085next',
      B_CSI: '\u009b31mred\u009b0m',
      B_C1_ALL: C1_CONTROLS,
      B_TROJAN: 'admin\u202e\u2066// check\u2069\u2066 end',
      B_BIDI_ALL: BIDI_FORMATTING,
      B_NEIGHBOURS: '\u00a0\u061b\u061d\u200d\u2010\u2027\u202f\u2065\u206a',
      'code\u202eRLO': 'rlo code',
      'code\u009bCSI': 'csi code',
      '\u2066isolate\u2069': 'isolate code',
    },
    unknown: ['codeRLO', 'code\u202e', 'isolate', 'code\x1b[CSI'],
  },
  {
    name: 'non-ASCII: Chinese, emoji, combining marks',
    yaml: String.raw`x-yav-dict:
  E1001: 用户不存在
  E1002: 参数错误:缺少字段“name”,请重试。
  E1003: 😀
  E1004: "e\u0301"
  E1005: "\U0001F468\u200D\U0001F469\u200D\U0001F467"
  E1006: "\U0001F600"
  E1007: "\u00e9"
  E1008: "\ufeff前导"
  E1009: "零\u200b宽"
  E1010: "\u202eבעברית"
  E1011: 한국어 Ελληνικά
  错误码: 中文码
  "\u00e9": 合成
  "e\u0301": 分解
  😀: emoji code
`,
    expect: {
      E1001: '用户不存在',
      E1002: '参数错误:缺少字段“name”,请重试。',
      E1003: '😀',
      E1004: 'e\u0301',
      E1005: '👨\u200d👩\u200d👧',
      E1006: '\u{1F600}',
      E1007: '\u00e9',
      E1008: '\ufeff前导',
      E1009: '零\u200b宽',
      E1010: '\u202eבעברית',
      E1011: '한국어 Ελληνικά',
      错误码: '中文码',
      '\u00e9': '合成',
      'e\u0301': '分解',
      '😀': 'emoji code',
    },
    unknown: ['错误', 'e', '\ud83d', 'E\u00e9'],
  },
  {
    name: 'non-text values: numbers, booleans, null, dates, lists, maps',
    yaml: String.raw`x-yav-dict:
  N_HEX: 0x1F
  N_FLOAT: 1.50
  N_EXP: 1e6
  N_SMALL: 1.5e-7
  N_TEN_THOUSANDTH: 0.0001
  N_WHOLE_FLOAT: 123456.0
  N_MILLION_FLOAT: 1234567.0
  N_NEG_ZERO: -0.0
  N_OCTAL: 0777
  N_UNDERSCORE: 1_000
  N_NEG: -42
  N_EIGHT: 08
  N_U64: 18446744073709551615
  N_INF: .inf
  N_NEG_INF: -.inf
  N_NAN: .nan
  N_TRUE: true
  N_TRUE_CAP: True
  N_FALSE: FALSE
  N_YES: yes
  N_TILDE: ~
  N_NULL: null
  N_EMPTY:
  N_DATE: 2024-01-02
  N_DATE_QUOTED: "2024-01-02"
  N_DATETIME: 2001-12-14t21:59:43.10Z
  N_DATETIME_BLANK: 2024-01-02 10:20:30
  N_DATETIME_OFFSET: 2024-01-02T03:04:05+08:00
  N_FLOAT_QUOTED: "1.50"
  N_LIST: [a, 1, ~]
  N_LIST_EMPTY: []
  N_MAP: {b: 1, a: x}
  N_MAP_EMPTY: {}
  N_LIST_TRICKY: ["it's", 'C:\new', "two\nlines"]
  N_MAP_TRICKY: {n: "\u2028", "k'": 'v\'}
  N_NESTED: [[1, 2], {x: [true]}]
  N_BLOCK_LIST:
    - one
    - 2.50
`,
    expect: {
      N_HEX: '31',
      N_FLOAT: '1.5',
      N_EXP: '1e+06',
      N_SMALL: '1.5e-07',
      N_TEN_THOUSANDTH: '0.0001',
      N_WHOLE_FLOAT: '123456',
      N_MILLION_FLOAT: '1.234567e+06',
      N_NEG_ZERO: '-0',
      N_OCTAL: '511',
      N_UNDERSCORE: '1000',
      N_NEG: '-42',
      N_EIGHT: '8',
      N_U64: '18446744073709551615',
      N_INF: '+Inf',
      N_NEG_INF: '-Inf',
      N_NAN: 'NaN',
      N_TRUE: 'true',
      N_TRUE_CAP: 'true',
      N_FALSE: 'false',
      N_YES: 'yes',
      N_TILDE: '<nil>',
      N_NULL: '<nil>',
      N_EMPTY: '<nil>',
      N_DATE: '2024-01-02 00:00:00 +0000 UTC',
      N_DATE_QUOTED: '2024-01-02',
      N_DATETIME: '2001-12-14 21:59:43.1 +0000 UTC',
      N_DATETIME_BLANK: '2024-01-02 10:20:30 +0000 UTC',
      // marlix runs with TZ=UTC, so +08:00 is not the local offset.
      N_DATETIME_OFFSET: '2024-01-02 03:04:05 +0800 +0800',
      N_FLOAT_QUOTED: '1.50',
      N_LIST: '[a 1 <nil>]',
      N_LIST_EMPTY: '[]',
      N_MAP: 'map[a:x b:1]',
      N_MAP_EMPTY: 'map[]',
      N_LIST_TRICKY: "[it's C:\\new two\nlines]",
      N_MAP_TRICKY: "map[k':v\\ n:\u2028]",
      N_NESTED: '[[1 2] map[x:[true]]]',
      N_BLOCK_LIST: '[one 2.5]',
    },
    unknown: ['N_', '31', 'true', '<nil>'],
  },
  {
    name: 'codes that look like numbers, and the empty code',
    yaml: String.raw`x-yav-dict:
  '10001': 用户不存在
  "10002": 参数错误
  '0': zero
  '007': leading zeros
  '-1': negative
  '1.50': float-like
  '4294967294': largest array index
  '4294967295': just past the array indices
  '9007199254740993': past double precision
  '1e3': exponent
  'true': boolean-like
  'null': null-like
  "": empty code
  E10: sorts before E9
  E9: sorts after E10
`,
    expect: {
      10001: '用户不存在',
      10002: '参数错误',
      0: 'zero',
      '007': 'leading zeros',
      '-1': 'negative',
      '1.50': 'float-like',
      4294967294: 'largest array index',
      4294967295: 'just past the array indices',
      '9007199254740993': 'past double precision',
      '1e3': 'exponent',
      true: 'boolean-like',
      null: 'null-like',
      '': 'empty code',
      E10: 'sorts before E9',
      E9: 'sorts after E10',
    },
    unknown: ['10003', '1.5', '7', '07', '1000', '9007199254740992', '-0', 'E1'],
  },
  illFormedCase(),
  largeCase(10000),
];

// ---------------------------------------------------------------------------

let workDir = null;
let tscCheck = null;
let tscEmit = null;
const runs = new Map();

function caseDir(index) {
  return `case${String(index).padStart(2, '0')}`;
}

function writeRepo(dir, yaml) {
  fs.mkdirSync(path.join(dir, 'api'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'web', 'src', 'api'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'go.mod'), 'module example.com/dicttest\n');
  fs.writeFileSync(path.join(dir, 'api', 'openapi.yaml'), OPENAPI_HEAD + yaml);
  fs.writeFileSync(path.join(dir, 'web', 'src', 'consumer.ts'), CONSUMER);
}

function runMarlix(marlix, dir) {
  return spawnSync(marlix, [], {
    cwd: dir,
    encoding: 'utf8',
    env: { ...process.env, TZ: 'UTC' },
  });
}

function runTsc(args) {
  return spawnSync(process.execPath, [TSC, ...TSC_FLAGS, ...args], {
    cwd: workDir,
    encoding: 'utf8',
    maxBuffer: 64 << 20,
  });
}

function describeRun(r) {
  if (r.error) return String(r.error);
  return `status ${r.status}${r.signal ? ` signal ${r.signal}` : ''}\n` +
    `stdout: ${r.stdout}\nstderr: ${r.stderr}`;
}

// Loads the compiled consumer (and through it the compiled module) in a new
// V8 context whose only way out is a require() that resolves './api/dict'.
function loadCompiled(dir) {
  const context = vm.createContext({});
  const globalNames = () =>
    vm.runInContext('Object.getOwnPropertyNames(globalThis).sort()', context);
  const globalsBefore = globalNames();
  const modules = new Map();
  const requires = [];
  const load = (file) => {
    if (modules.has(file)) return modules.get(file).exports;
    const module = { exports: {} };
    modules.set(file, module);
    const body = fs.readFileSync(file, 'utf8');
    const fn = vm.compileFunction(body, ['exports', 'require', 'module'], {
      filename: file,
      parsingContext: context,
    });
    const localRequire = (specifier) => {
      requires.push(`${path.basename(file)} -> ${specifier}`);
      if (path.basename(file) === 'consumer.js' && specifier === './api/dict') {
        return load(path.join(path.dirname(file), 'api', 'dict.js'));
      }
      throw new Error(`unexpected require('${specifier}') from ${file}`);
    };
    fn.call(module.exports, module.exports, localRequire, module);
    return module.exports;
  };
  const jsDir = path.join(workDir, 'js', dir, 'web', 'src');
  const consumer = load(path.join(jsDir, 'consumer.js'));
  const dict = load(path.join(jsDir, 'api', 'dict.js'));
  return {
    context,
    consumer,
    dict,
    requires,
    globalsBefore,
    globalsAfter: globalNames(),
  };
}

function show(s) {
  return JSON.stringify(s);
}

// Lists what is missing, extra or different, a few of each, so that a
// failure in a 10000-code dictionary stays readable.
function diffRecord(actual, expect) {
  const problems = [];
  const limit = (list, label) => {
    if (list.length === 0) return;
    const shown = list.slice(0, 5).join('\n    ');
    const more = list.length > 5 ? `\n    ... ${list.length - 5} more` : '';
    problems.push(`${label} (${list.length}):\n    ${shown}${more}`);
  };
  const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  limit(Object.keys(expect).filter((k) => !has(actual, k)).map(show),
    'codes missing from YAV_CN');
  limit(Object.keys(actual).filter((k) => !has(expect, k))
    .map((k) => `${show(k)}: ${show(actual[k])}`), 'keys YAV_CN should not have');
  limit(Object.keys(expect).filter((k) => has(actual, k) && actual[k] !== expect[k])
    .map((k) => `${show(k)}: got ${show(actual[k])}, want ${show(expect[k])}`),
    'wrong display texts');
  return problems.join('\n');
}

function checkLookups(loaded, c) {
  const { dict, consumer } = loaded;
  assert.equal(typeof dict.yavText, 'function', 'yavText is not a function');
  assert.equal(typeof dict.YAV_CN, 'object', 'YAV_CN is not an object');
  assert.ok(dict.YAV_CN !== null, 'YAV_CN is null');
  assert.equal(consumer.table, dict.YAV_CN, 'the consumer sees another YAV_CN');

  const problems = diffRecord(dict.YAV_CN, c.expect);
  assert.ok(problems === '', problems);

  const wrong = [];
  for (const [code, text] of Object.entries(c.expect)) {
    for (const [label, got] of [
      ['yavText', dict.yavText(code)],
      ['lookup', consumer.lookup(code)],
    ]) {
      if (got !== text) {
        wrong.push(`${label}(${show(code)}) = ${show(got)}, want ${show(text)}`);
      }
    }
    if (!consumer.known(code)) wrong.push(`known(${show(code)}) = false`);
  }
  const unknown = [...COMMON_UNKNOWN, ...(c.unknown || [])].filter(
    (code) => !Object.prototype.hasOwnProperty.call(c.expect, code));
  for (const code of unknown) {
    const got = dict.yavText(code);
    if (got !== code) wrong.push(`yavText(${show(code)}) = ${show(got)}, want the code back`);
    if (consumer.known(code)) wrong.push(`known(${show(code)}) = true`);
  }
  assert.ok(wrong.length === 0, wrong.slice(0, 10).join('\n'));
}

function checkNoSideEffects(loaded) {
  assert.deepEqual(Object.keys(loaded.dict).sort(), ['YAV_CN', 'yavText'],
    'dict.ts exports something besides YAV_CN and yavText');
  assert.deepEqual(loaded.requires, ['consumer.js -> ./api/dict'],
    'dict.ts requires a module');
  assert.deepEqual(loaded.globalsAfter, loaded.globalsBefore,
    'importing dict.ts changed the global object');
  assert.equal(vm.runInContext('typeof globalThis.pwned', loaded.context), 'undefined');
  assert.equal(typeof globalThis.pwned, 'undefined');
}

function defineCaseTests(index, c) {
  const dir = caseDir(index);
  describe(c.name, () => {
    test('marlix writes web/src/api/dict.ts', () => {
      const r = runs.get(dir);
      assert.ok(r, 'marlix was not run');
      assert.ok(!r.error && r.status === 0, `marlix failed: ${describeRun(r)}`);
      assert.match(r.stdout, /^generated:/);
      assert.ok(fs.existsSync(path.join(workDir, dir, 'web', 'src', 'api', 'dict.ts')));
    });

    test('dict.ts keeps one line per entry and holds no raw control or bidirectional characters', () => {
      const text = fs.readFileSync(
        path.join(workDir, dir, 'web', 'src', 'api', 'dict.ts'), 'utf8');
      // 11 fixed lines around the entries, each line ended by a line feed.
      const lines = text.split('\n');
      assert.equal(lines.pop(), '', 'dict.ts does not end with a line feed');
      assert.equal(lines.length, 11 + Object.keys(c.expect).length, 'line count');
      const raw = [];
      lines.forEach((line, i) => {
        const m = line.match(
          /[\x00-\x08\x0b-\x1f\x7f-\x9f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069]/);
        if (m) raw.push(`line ${i + 1}: ${show(m[0])} in ${show(line.slice(0, 80))}`);
      });
      assert.ok(raw.length === 0, raw.slice(0, 5).join('\n'));
    });

    test('dict.ts is UTF-8', () => {
      const bytes = fs.readFileSync(
        path.join(workDir, dir, 'web', 'src', 'api', 'dict.ts'));
      assert.doesNotThrow(() => new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    });

    test('tsc --strict --noEmit accepts the module and its consumer', () => {
      assert.ok(tscCheck, 'tsc was not run');
      const errors = tscCheck.stdout.split('\n')
        .filter((line) => line.startsWith(`${dir}/`));
      assert.ok(errors.length === 0, errors.slice(0, 10).join('\n'));
    });

    test('YAV_CN holds exactly the codes; yavText returns their texts, unknown codes unchanged',
      () => {
        checkLookups(loadCompiled(dir), c);
      });

    test('importing defines YAV_CN and yavText and nothing else', () => {
      checkNoSideEffects(loadCompiled(dir));
    });
  });
}

describe('dict.ts written by marlix', () => {
  before(() => {
    const marlix = process.env.MARLIX;
    if (!marlix) throw new Error('set MARLIX to the path of the marlix binary');
    const absolute = path.resolve(marlix);
    workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marlix-ts-'));

    const sources = [];
    CASES.forEach((c, i) => {
      const dir = caseDir(i);
      writeRepo(path.join(workDir, dir), c.yaml);
      const r = runMarlix(absolute, path.join(workDir, dir));
      runs.set(dir, r);
      sources.push(`${dir}/web/src/consumer.ts`);
      if (fs.existsSync(path.join(workDir, dir, 'web', 'src', 'api', 'dict.ts'))) {
        sources.push(`${dir}/web/src/api/dict.ts`);
      }
    });

    tscCheck = runTsc(['--noEmit', ...sources]);
    tscEmit = runTsc(['--outDir', 'js', '--rootDir', '.', ...sources]);
  });

  after(() => {
    if (!workDir) return;
    if (process.env.MARLIX_TS_KEEP) {
      process.stderr.write(`kept ${workDir}\n`);
    } else {
      fs.rmSync(workDir, { recursive: true, force: true });
    }
  });

  test('tsc --strict --noEmit reports no errors at all', () => {
    assert.ok(tscCheck && !tscCheck.error, `tsc did not run: ${tscCheck && tscCheck.error}`);
    const errors = (tscCheck.stdout + tscCheck.stderr).split('\n')
      .filter((line) => line !== '');
    assert.ok(errors.length === 0, errors.slice(0, 20).join('\n'));
    assert.equal(tscCheck.status, 0, 'tsc exit status');
  });

  test('tsc compiles every module to CommonJS', () => {
    assert.ok(tscEmit && !tscEmit.error, `tsc did not run: ${tscEmit && tscEmit.error}`);
    CASES.forEach((c, i) => {
      const js = path.join(workDir, 'js', caseDir(i), 'web', 'src', 'api', 'dict.js');
      assert.ok(fs.existsSync(js), `no ${js} (${c.name})`);
    });
  });

  CASES.forEach((c, i) => defineCaseTests(i, c));
});

// The demo repository's front end, built the way its developers would: the
// committed strict tsconfig type-checks demo/web/src (the committed module
// included), and the compiled code shows the text of each code.
describe('demo/web', () => {
  const web = path.resolve(__dirname, '..', '..', 'demo', 'web');
  let outDir;

  before(() => {
    outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marlix-demo-web-'));
  });
  after(() => {
    if (outDir) fs.rmSync(outDir, { recursive: true, force: true });
  });

  function tsc(args) {
    const r = spawnSync(process.execPath, [TSC, '--pretty', 'false', ...args], {
      cwd: web,
      encoding: 'utf8',
    });
    assert.ok(!r.error, `tsc did not run: ${r.error}`);
    assert.equal(r.stdout + r.stderr, '', 'tsc output');
    assert.equal(r.status, 0, 'tsc exit status');
  }

  test('tsc -p demo/web reports no errors', () => {
    const config = JSON.parse(fs.readFileSync(path.join(web, 'tsconfig.json'), 'utf8'));
    assert.equal(config.compilerOptions.strict, true, 'the demo tsconfig is strict');
    assert.equal(config.compilerOptions.noEmit, true, 'the demo tsconfig writes nothing');
    tsc(['-p', '.']);
  });

  test('errorMessage shows the text of a code, and an unknown code as it is', () => {
    // The same sources, emitted as CommonJS outside the repository.
    tsc(['-p', '.', '--noEmit', 'false', '--outDir', outDir, '--rootDir', 'src',
      '--module', 'commonjs', '--moduleResolution', 'node10']);
    const { errorMessage, errorSummary } = require(path.join(outDir, 'errors.js'));
    assert.equal(errorMessage({ code: 'YAV_ORDER_OUT_OF_STOCK' }), '商品库存不足');
    assert.equal(errorMessage({ code: 'YAV_NOT_YET_IN_THE_TABLE', detail: 'x' }),
      'YAV_NOT_YET_IN_THE_TABLE');
    assert.equal(errorSummary([{ code: 'YAV_AUTH_TOKEN_EXPIRED' }, { code: 'E1' }]),
      '登录已过期,请重新登录\nE1');
  });
});
