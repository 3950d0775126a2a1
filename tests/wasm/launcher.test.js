// Unit tests of the npm launcher's choices: which package serves a
// platform, and how Windows paths, drives and the environment look to the
// WebAssembly build under WASI.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const test = require('node:test');

const launcher = require(path.join(__dirname, '..', '..', 'npm', 'marlix', 'bin', 'marlix'));

test('each platform gets its package, and the others none', () => {
  const cases = [
    ['linux', 'x64', { pkg: '@marlix/linux-x64', file: 'bin/marlix' }],
    ['linux', 'arm64', { pkg: '@marlix/linux-arm64', file: 'bin/marlix' }],
    ['darwin', 'arm64', { pkg: '@marlix/wasm32', file: 'marlix.wasm' }],
    ['darwin', 'x64', { pkg: '@marlix/wasm32', file: 'marlix.wasm' }],
    ['win32', 'x64', { pkg: '@marlix/wasm32', file: 'marlix.wasm' }],
    ['win32', 'arm64', null],
    ['linux', 'riscv64', null],
    ['freebsd', 'x64', null],
  ];
  for (const [platform, arch, want] of cases) {
    assert.deepEqual(launcher.choosePackage(platform, arch), want, platform + '-' + arch);
  }
});

test('Windows paths in WASI form; POSIX paths unchanged', () => {
  const cases = [
    ['C:\\Users\\me\\shop', true, '/c/Users/me/shop'],
    ['C:\\', true, '/c'],
    ['d:\\', true, '/d'],
    ['C:\\Users\\My Name\\My Shop\\web', true, '/c/Users/My Name/My Shop/web'],
    ['C:/Users/me/web/', true, '/c/Users/me/web'],
    ['\\\\server\\share\\shop\\web', true, '/unc/server/share/shop/web'],
    ['\\\\server\\share\\', true, '/unc/server/share'],
    ['/home/me/shop', false, '/home/me/shop'],
    ['/home/me/shop/../x/', false, '/home/me/shop/../x/'],
    ['/', false, '/'],
  ];
  for (const [host, win32, want] of cases) {
    assert.equal(launcher.toWasiPath(host, win32), want, host);
  }
});

test('every drive that exists is open, and a UNC working directory\'s share', () => {
  const drives = new Set(['C:\\', 'E:\\']);
  const exists = (p) => drives.has(p);
  assert.deepEqual(launcher.wasiPreopens('C:\\Users\\me', true, exists), {
    '/c': 'C:\\',
    '/e': 'E:\\',
  });
  assert.deepEqual(launcher.wasiPreopens('\\\\server\\share\\shop', true, exists), {
    '/c': 'C:\\',
    '/e': 'E:\\',
    '/unc/server/share': '\\\\server\\share\\',
  });
  assert.deepEqual(launcher.wasiPreopens('/home/me', false, exists), { '/': '/' });
});

test('the environment: the directory to enter, PWD and the time zone', () => {
  const none = () => false;
  const only = (dir) => (p) => p === dir;
  // The caller's variables stay; the directory is the physical one.
  let env = launcher.wasiEnv({ PWD: '/link/web', HOME: '/home/me' }, '/real/web', false, none, 'Asia/Shanghai');
  assert.deepEqual(env, {
    PWD: '/link/web',
    HOME: '/home/me',
    MARLIX_WASI_CWD: '/real/web',
    TZ: 'Asia/Shanghai',
  });
  // TZ as set, even empty, wins over the host's zone.
  env = launcher.wasiEnv({ TZ: '' }, '/w', false, none, 'Asia/Shanghai');
  assert.equal(env.TZ, '');
  // macOS keeps the zone files elsewhere.
  env = launcher.wasiEnv({}, '/w', false, only('/var/db/timezone/zoneinfo'), 'Europe/Paris');
  assert.equal(env.TZDIR, '/var/db/timezone/zoneinfo');
  env = launcher.wasiEnv({}, '/w', false, only('/usr/share/zoneinfo'), 'Europe/Paris');
  assert.equal(env.TZDIR, undefined);
  // Windows: the directory and a Windows PWD in WASI form; a PWD that Git
  // Bash set (already /c/...) as it is.
  env = launcher.wasiEnv({ PWD: 'C:\\Users\\me\\shop' }, 'C:\\Users\\me\\shop', true, none, 'UTC');
  assert.equal(env.PWD, '/c/Users/me/shop');
  assert.equal(env.MARLIX_WASI_CWD, '/c/Users/me/shop');
  env = launcher.wasiEnv({ PWD: '/c/Users/me/shop' }, 'C:\\Users\\me\\shop', true, none, 'UTC');
  assert.equal(env.PWD, '/c/Users/me/shop');
  // A directory that is gone: nothing to enter.
  env = launcher.wasiEnv({}, '', false, none, '');
  assert.deepEqual(env, {});
});
