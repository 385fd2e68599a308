// Mirn as a user installs it: `make install` into a DESTDIR whose path has a
// blank, the desktop files checked by the desktop's own validators, the
// installed program started with a file, and the Debian package's contents.
// Usage: install.test.mjs <source folder> <build folder>
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import path from 'node:path';
import assert from 'node:assert/strict';
import { runChecks, sleep, waitFor } from './webdriver.mjs';
import { windowsNamed } from './desktop.mjs';

const source = path.resolve(process.argv[2]);
const build = path.resolve(process.argv[3]);
const scratch = process.env.MIRN_E2E_SCRATCH;
const dest = path.join(scratch, 'install root', 'with blanks');
const prefix = '/usr';

const run = (command, args, options = {}) =>
  execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });

function make(target) {
  return run('make', ['-s', '-C', source, target, `BUILD=${build}`, `PREFIX=${prefix}`, `DESTDIR=${dest}`]);
}

function filesUnder(root) {
  if (!existsSync(root)) return [];
  const out = [];
  for (const entry of readdirSync(root, { withFileTypes: true })) {
    const full = path.join(root, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(full));
    else out.push(full);
  }
  return out;
}

const installed = (relative) => path.join(dest, prefix, relative);
const expected = [
  'bin/mirn',
  'share/applications/com.vaun.mirn.desktop',
  'share/metainfo/com.vaun.mirn.metainfo.xml',
  'share/icons/hicolor/scalable/apps/com.vaun.mirn.svg',
  ...[16, 24, 32, 48, 64, 128, 256, 512].map((s) => `share/icons/hicolor/${s}x${s}/apps/com.vaun.mirn.png`),
  'share/man/man1/mirn.1.gz',
];

// Starts the installed program with its arguments; gives the process.
function startInstalled(args) {
  const child = spawn(installed('bin/mirn'), args, {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, XDG_DATA_DIRS: `${path.join(dest, prefix, 'share')}:/usr/share` },
  });
  return child;
}

async function stop(child) {
  if (child.exitCode !== null) return;
  child.kill('SIGTERM');
  await waitFor('the program to end', () => child.exitCode !== null || child.signalCode !== null, 10000).catch(() =>
    child.kill('SIGKILL'),
  );
}

const ok = await runChecks([
  ['make install puts every file under a DESTDIR with blanks; the validators accept them; make uninstall removes them', async () => {
    make('install');
    for (const file of expected) assert.ok(existsSync(installed(file)), `${file} installed`);
    // Stripped: the program alone, not its debugging information.
    assert.ok(statSync(installed('bin/mirn')).size < 8 << 20, 'the installed program is stripped');
    // Not a hint either: a second main category lists Mirn twice in the applications menu.
    assert.equal(run('desktop-file-validate', [installed('share/applications/com.vaun.mirn.desktop')]), '');
    run('appstreamcli', ['validate', '--no-net', installed('share/metainfo/com.vaun.mirn.metainfo.xml')]);
    const desktop = readFileSync(installed('share/applications/com.vaun.mirn.desktop'), 'utf8');
    for (const line of ['Exec=mirn %F', 'StartupWMClass=com.vaun.mirn', 'StartupNotify=true', 'Icon=com.vaun.mirn'])
      assert.ok(desktop.split('\n').includes(line), line);
    assert.match(desktop, /^MimeType=.*text\/markdown;.*text\/x-markdown;.*text\/plain;/m);
    const main = ['AudioVideo', 'Audio', 'Video', 'Development', 'Education', 'Game', 'Graphics', 'Network', 'Office', 'Science', 'Settings', 'System', 'Utility'];
    const categories = desktop.match(/^Categories=(.*)$/m)[1].split(';').filter(Boolean);
    assert.deepEqual(categories.filter((c) => main.includes(c)), ['Office']);
    assert.match(gunzipSync(readFileSync(installed('share/man/man1/mirn.1.gz'))).toString(), /^\.TH MIRN 1/);

    make('uninstall');
    assert.deepEqual(filesUnder(dest), []);
  }],

  ['the installed program opens a file given as a path or a file: address, in windows of its class', async () => {
    make('install');
    const docs = path.join(scratch, 'my docs');
    mkdirSync(docs, { recursive: true });
    writeFileSync(path.join(docs, 'first.md'), '# First\n');
    writeFileSync(path.join(docs, 'zweite Datei.md'), '# Zweite\n');
    const first = startInstalled([path.join(docs, 'first.md')]);
    try {
      const id = await waitFor('the window of first.md', () => windowsNamed('^first\\.md - Mirn$')[0], 60000);
      const props = run('xprop', ['-id', id, 'WM_CLASS', '_NET_WM_ICON']);
      assert.match(props, /WM_CLASS\(STRING\) = "com\.vaun\.mirn", "Com\.vaun\.mirn"/);
      // The icon was found in the installed theme and given to the window.
      assert.match(props, /_NET_WM_ICON\(CARDINAL\) = /);

      // A launcher's address, handed over to the running program.
      const address = 'file://' + encodeURI(path.join(docs, 'zweite Datei.md'));
      const second = startInstalled([address]);
      await waitFor('the hand-over to end', () => second.exitCode !== null, 20000);
      assert.equal(second.exitCode, 0);
      await waitFor('the window of the address', () => windowsNamed('^zweite Datei\\.md - Mirn$')[0], 30000);
    } finally {
      await stop(first);
      await sleep(200);
      make('uninstall');
    }
  }],

  ['the Debian package holds the program and its desktop files and depends on runtime libraries only', async () => {
    const out = path.join(scratch, 'package');
    run('cpack', ['-G', 'DEB', '-B', out, '--config', path.join(build, 'CPackConfig.cmake')]);
    const deb = readdirSync(out).find((f) => /^mirn_0\.1\.0_[a-z0-9]+\.deb$/.test(f));
    assert.ok(deb, 'mirn_VERSION_ARCH.deb made');
    const file = path.join(out, deb);
    assert.ok(statSync(file).size < 15e6, 'the package is under 15 MB');
    const depends = run('dpkg-deb', ['-f', file, 'Depends']);
    for (const lib of ['libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libenchant-2-2', 'libc6']) assert.match(depends, new RegExp(`\\b${lib}\\b`));
    assert.doesNotMatch(depends, /-dev\b/);
    const listing = run('dpkg-deb', ['-c', file]);
    for (const f of expected) assert.ok(listing.includes(`./usr/${f}\n`), `${f} in the package`);
    // Every library the packaged program needs is found.
    const unpacked = path.join(scratch, 'unpacked');
    run('dpkg-deb', ['-x', file, unpacked]);
    assert.doesNotMatch(run('ldd', [path.join(unpacked, 'usr/bin/mirn')]), /not found/);
    // What Debian's tools ask of every package: its copyright, a changelog of this version, short lines.
    for (const f of ['share/doc/mirn/copyright', 'share/doc/mirn/changelog.gz']) assert.ok(listing.includes(`./usr/${f}\n`), `${f} in the package`);
    const changelog = gunzipSync(readFileSync(path.join(unpacked, 'usr/share/doc/mirn/changelog.gz'))).toString('utf8');
    assert.match(changelog, new RegExp(`^mirn \\(${run('dpkg-deb', ['-f', file, 'Version']).trim().replace(/\./g, '\\.')}\\) `));
    const description = run('dpkg-deb', ['-f', file, 'Description']).split('\n');
    assert.ok(description.length > 1 && description.every((line) => line.length <= 80), `description lines under 80 columns:\n${description.join('\n')}`);
    if (run('sh', ['-c', 'command -v lintian || true']).trim()) {
      const report = spawnSync('lintian', ['--fail-on', 'error', file], { encoding: 'utf8' });
      assert.equal(report.status, 0, `lintian finds errors:\n${report.stdout}${report.stderr}`);
    }
  }],
]);
process.exit(ok ? 0 : 1);
