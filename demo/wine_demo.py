#!/usr/bin/env python3
"""The sample update in the Windows launcher, ZentrelLoader.exe, under Wine.

Usage: demo/wine_demo.py BUILD_DIR [--unattended]

BUILD_DIR is the Windows build tree (its winlauncher/ZentrelLoader.exe, cli/netupdate.exe, the
build machine's szddpack and its Wine prefix). Everything happens in BUILD_DIR/demo-wine (made
afresh): a copy of the build's prefix with a wineserver of its own, the published folder
(site/), the installation on the drive Z: (install/), the publisher's key (keys/) and the
screenshots (*.png, taken on a virtual display).

With a display ($DISPLAY) and without --unattended the window opens there for a person to
press Update and answer the boxes; the demo ends when the launcher, and the one the
self-updater starts again, are closed. Otherwise the launcher runs on a private Xvfb display
and the demo drives it: Update pressed, the boxes answered with Enter (OK, Yes, Yes), the page
of the update recorded instead of shown, and at the end it checks that the files are installed,
the launcher replaced and restarted with its new Play caption. Exit status 0 on success.
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'winlauncher'))
import window_test  # noqa: E402
import xscreen  # noqa: E402

SCREEN_W, SCREEN_H = 1024, 768
MARKER = b'ZEN-DEMO-BUILD 1.0.0.10'
NEW_PLAY_CAPTION = 'Play Quelmar 1.0.0.10'
BOX_TITLES = ('Information', 'Confirm', 'Warning', 'Error')


class Demo:
    def __init__(self, build, unattended):
        self.build = os.path.abspath(build)
        self.unattended = unattended
        self.run = os.path.join(self.build, 'demo-wine')
        self.site = os.path.join(self.run, 'site')
        self.install = os.path.join(self.run, 'install')
        self.report = os.path.join(self.run, 'report.txt')
        self.started = []  # processes to end (Xvfb, the server)
        self.fbdir = None
        self.env = None
        self.started_at = time.monotonic()

    def say(self, text):
        print('[%5.1f s] %s' % (time.monotonic() - self.started_at, text), flush=True)

    # ---- the session: display, Wine prefix, wineserver

    def start_display(self):
        if os.environ.get('DISPLAY') and not self.unattended:
            return os.environ['DISPLAY']
        self.fbdir = os.path.join(self.run, 'fb')
        os.makedirs(self.fbdir)
        read, write = os.pipe()
        xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0',
                                 '%dx%dx24' % (SCREEN_W, SCREEN_H), '-fbdir', self.fbdir,
                                 '-br', '-nolisten', 'tcp'], pass_fds=[write],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.started.append(xvfb)
        os.close(write)
        with os.fdopen(read) as numbers:
            return ':' + numbers.readline().strip()

    def start_wine(self):
        build_prefix = os.path.join(self.build, 'wine')
        if not os.path.exists(os.path.join(build_prefix, '.made')):
            self.say('making the build\'s Wine prefix (once)')
            runner = os.path.join(HERE, '..', 'tests', 'wine', 'wine-run')
            subprocess.run([runner, self.build, '--start'], check=True)
            subprocess.run([runner, self.build, '--stop'], check=True)
        # A copy of the build's prefix: its programs linked, its registry (rewritten) copied.
        prefix = os.path.join(self.run, 'prefix')

        def link_or_copy(source, target):
            if source.endswith('.reg'):
                shutil.copy2(source, target)
            else:
                os.link(source, target)

        shutil.copytree(build_prefix, prefix, symlinks=True, copy_function=link_or_copy)
        home = os.path.join(self.run, 'home')
        os.makedirs(home)
        self.env = dict(os.environ, DISPLAY=self.start_display(), WINEPREFIX=prefix, HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, 'config'), WINEDEBUG='-all',
                        WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d',
                        LANG='C.UTF-8', LC_ALL='C.UTF-8', no_proxy='*', NO_PROXY='*')
        self.env.pop('WAYLAND_DISPLAY', None)
        for proxy in ('http_proxy', 'https_proxy', 'ftp_proxy', 'all_proxy'):
            self.env.pop(proxy, None)
            self.env.pop(proxy.upper(), None)
        subprocess.run(['wineserver', '-p'], env=self.env, check=False)
        # The update's page goes to the default handler, since this Wine has no HTML viewer
        # (no Gecko): local pages are handed to winebrowser, which passes them on to the
        # machine's browser, or unattended to a recorder that stands in for it.
        classes = r'HKLM\Software\Classes'
        self.wine('reg', 'add', classes + r'\.html', '/ve', '/d', 'htmlfile', '/f')
        self.wine('reg', 'add', classes + r'\htmlfile\shell\open\command', '/ve', '/d',
                  r'C:\windows\system32\winebrowser.exe "%1"', '/f')
        if self.unattended:
            recorder = os.path.join(self.run, 'open-page')
            with open(recorder, 'w') as out:
                out.write('#!/bin/sh\necho "$@" >> "%s"\n' % os.path.join(self.run, 'pages.log'))
            os.chmod(recorder, 0o755)
            self.wine('reg', 'add', r'HKCU\Software\Wine\WineBrowser', '/v', 'Browsers', '/d',
                      recorder, '/f')

    def wine(self, *args):
        subprocess.run(['wine'] + list(args), env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        if self.env is not None:
            subprocess.run(['wineserver', '-k'], env=self.env, check=False)
            subprocess.run(['wineserver', '-w'], env=self.env, check=False)
        for process in reversed(self.started):
            process.terminate()
            process.wait(10)

    # ---- publishing and installing

    def start_server(self):
        log_path = os.path.join(self.run, 'server.log')
        log = open(log_path, 'w')
        # Slowed down for a person watching, so that the larger download can be followed.
        rate = [] if self.unattended else ['--rate', '524288']
        server = subprocess.Popen([sys.executable, os.path.join(HERE, 'serve.py'), '--root',
                                   self.site] + rate, stdout=log, stderr=subprocess.STDOUT)
        self.started.append(server)
        for _ in range(100):
            with open(log_path) as f:
                for line in f:
                    if line.startswith('PORT '):
                        return 'http://127.0.0.1:%d' % int(line.split()[1])
            time.sleep(0.1)
        raise RuntimeError('the demo server did not start')

    def publish_and_install(self, base):
        exe = os.path.join(self.build, 'winlauncher', 'ZentrelLoader.exe')
        szddpack = os.path.join(self.build, 'host-tools', 'szddpack', 'szddpack')
        # The checksums are written by the Windows netupdate.exe itself (a Unix path names the
        # same file on the drive Z:).
        netupdate = os.path.join(self.run, 'netupdate')
        with open(netupdate, 'w') as out:
            out.write('#!/bin/sh\nexec wine "%s" "$@"\n'
                      % os.path.join(self.build, 'cli', 'netupdate.exe'))
        os.chmod(netupdate, 0o755)
        keys = os.path.join(self.run, 'keys')
        subprocess.run([os.path.join(HERE, 'publish'), '--out', self.site, '--base-url', base,
                        '--launcher', exe, '--szddpack', szddpack, '--netupdate', netupdate,
                        '--key-dir', keys, '--windows'], env=self.env, check=True)
        with open(os.path.join(keys, 'demo.pub')) as f:
            public_key = f.read().split()[-1]
        standin = os.path.join(self.build, 'demo', 'demo_standin.exe')
        subprocess.run([os.path.join(HERE, 'install'), '--dir', self.install, '--base-url', base,
                        '--launcher', exe, '--public-key', public_key, '--windows', standin],
                       env=self.env, check=True)

    # ---- the launcher

    def start_launcher(self):
        env = dict(self.env, ZEN_LAUNCHER_REPORT='Z:' + self.report.replace('/', '\\'))
        return subprocess.Popen(['wine', os.path.join(self.install, 'ZentrelLoader.exe')],
                                cwd=self.install, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def reports(self, event):
        """The layouts the launchers reported for event ("painted", "done"), in order."""
        return [layout for e, layout in window_test.read_reports(self.report) if e == event]

    def wait_for(self, predicate, timeout, what):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = predicate()
            if value:
                return value
            time.sleep(0.1)
        raise RuntimeError('timed out after %d s waiting for %s' % (timeout, what))

    def windows_titled(self, title):
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^%s$' % title],
                               env=self.env, capture_output=True, text=True)
        return found.stdout.split()

    def xdo(self, *args):
        subprocess.run(['xdotool'] + [str(a) for a in args], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def screenshot(self, name, window):
        """The launcher's window (left, top, width, height) from the virtual display."""
        if self.fbdir is None:
            return
        left, top, width, height = window
        # The pointer, which Xvfb draws into its screen, out of the picture.
        self.xdo('mousemove', SCREEN_W - 1, SCREEN_H - 1)
        time.sleep(0.2)
        path = os.path.join(self.run, name)
        xscreen.read_screen(os.path.join(self.fbdir, 'Xvfb_screen0')).save_png(
            path, left, top, width, height)
        self.say('screenshot %s' % path)

    # ---- the two ways through the demo

    def watched(self, first):
        self.say('In the window: press Update and answer the boxes (OK, Yes, then Yes to the '
                 'restart). The update\'s page opens in the default browser, if there is one. '
                 'The launcher then ends, the self-updater installs its new build and starts '
                 'it again: Play now reads "%s". Close the launcher to end the demo.'
                 % NEW_PLAY_CAPTION)
        first.wait()
        # The self-updater's launcher, if the update got that far: until its window closes.
        time.sleep(2)
        while self.windows_titled('Zentrel'):
            time.sleep(1)
        self.show_installation()
        return 0

    def answer_boxes(self, first, window):
        """Answers the boxes with Enter until the first launcher ends; a warning or an error
        box ends the demo as failed."""
        left, top = window[0], window[1]
        answered = 0
        deadline = time.monotonic() + 120
        while first.poll() is None:
            if time.monotonic() > deadline:
                raise RuntimeError('the launcher did not end within 120 s of Update')
            for title in BOX_TITLES:
                boxes = self.windows_titled(title)
                if not boxes:
                    continue
                time.sleep(0.5)  # drawn and focused
                if title in ('Warning', 'Error'):
                    self.screenshot('box-%s.png' % title.lower(), (0, 0, SCREEN_W, SCREEN_H))
                    raise RuntimeError('the launcher showed a box titled %s' % title)
                answered += 1
                self.screenshot('box-%d.png' % answered, (0, 0, SCREEN_W, SCREEN_H))
                if answered == 3:  # the restart question, over the update screen
                    self.screenshot('update-screen.png', (left, top, 480, 360))
                self.say('box "%s": Enter' % title)
                self.press_enter(boxes[0], title)
            time.sleep(0.2)
        return answered

    def press_enter(self, box, title):
        """Enter on the box until it closes. A click on the box's corner first gives it the
        keyboard (without a window manager a new box does not always have it)."""
        for _ in range(5):
            found = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', box], env=self.env,
                                   capture_output=True, text=True)
            geometry = dict(line.split('=', 1) for line in found.stdout.split() if '=' in line)
            if 'X' in geometry:
                self.xdo('mousemove', int(geometry['X']) + 6, int(geometry['Y']) + 6, 'click', '1')
            self.xdo('key', 'Return')
            end = time.monotonic() + 3
            while time.monotonic() < end:
                if box not in self.windows_titled(title):
                    return
                time.sleep(0.1)
        self.screenshot('box-stuck.png', (0, 0, SCREEN_W, SCREEN_H))
        raise RuntimeError('the box "%s" does not close' % title)

    def unattended_run(self, first):
        painted = self.reports('painted')[0]
        window = [int(v) for v in painted['window'].split()[:4]]
        self.screenshot('launcher.png', window)
        self.say('Update')
        self.xdo('mousemove', window[0] + 182 + 52, window[1] + 248 + 16, 'click', '1')
        answered = self.answer_boxes(first, window)
        code = first.wait()
        self.say('the launcher ended with %d after %d boxes; the self-updater takes over'
                 % (code, answered))
        restarted = self.wait_for(lambda: self.reports('painted')[1:], 90,
                                  'the restarted launcher')[0]
        time.sleep(0.3)
        self.screenshot('restarted.png', [int(v) for v in restarted['window'].split()[:4]])
        return self.check(code, answered, restarted)

    def check(self, code, answered, restarted):
        problems = []

        def expect(condition, text):
            if not condition:
                problems.append(text)

        expect(code == 0, 'the first launcher ended with %d' % code)
        expect(answered == 3, '%d boxes answered, not 3' % answered)
        caption = restarted['btnPlay'].split(' ', 5)[-1]
        expect(caption == NEW_PLAY_CAPTION, 'the restarted Play button reads "%s"' % caption)
        with open(os.path.join(self.install, 'ZentrelLoader.exe'), 'rb') as f:
            expect(f.read().rstrip().endswith(MARKER), 'ZentrelLoader.exe was not replaced')
        for name in ('quelmar.dll', 'docs/readme.txt', 'data/levels.txt', 'music/theme.txt',
                     'data/quelmar.pak'):
            expect(os.path.isfile(os.path.join(self.install, name)), '%s is missing' % name)
        for name, text in (('postinstall.log', 'postinstall 1.0.0.10'),
                           (os.path.join('..', 'pages.log'), 'notes.html')):
            try:
                with open(os.path.join(self.install, name)) as f:
                    expect(text in f.read(), '%s does not name %s' % (name, text))
            except FileNotFoundError:
                problems.append('%s is missing' % os.path.basename(name))
        self.show_installation()
        for problem in problems:
            self.say('FAILED: ' + problem)
        if not problems:
            self.say('the update is installed and the launcher restarted: "%s"'
                     % NEW_PLAY_CAPTION)
        return 1 if problems else 0

    def show_installation(self):
        print('-- %s' % self.install)
        for folder, _, files in sorted(os.walk(self.install)):
            for name in sorted(files):
                path = os.path.join(folder, name)
                print('   %-24s %9d bytes' % (os.path.relpath(path, self.install),
                                            os.path.getsize(path)))

    def main(self):
        shutil.rmtree(self.run, ignore_errors=True)
        os.makedirs(self.site)
        try:
            self.start_wine()
            base = self.start_server()
            self.say('the update server: %s/update.ini' % base)
            self.publish_and_install(base)
            self.say('the launcher: wine %s' % os.path.join(self.install, 'ZentrelLoader.exe'))
            first = self.start_launcher()
            self.wait_for(lambda: self.reports('painted'), 60, 'the launcher\'s window')
            if os.environ.get('DISPLAY') and not self.unattended:
                return self.watched(first)
            return self.unattended_run(first)
        finally:
            self.stop()


def main():
    args = sys.argv[1:]
    unattended = '--unattended' in args
    args = [a for a in args if a != '--unattended']
    if len(args) != 1:
        print('usage: wine_demo.py BUILD_DIR [--unattended]', file=sys.stderr)
        return 2
    try:
        return Demo(args[0], unattended).main()
    except (RuntimeError, subprocess.CalledProcessError) as error:
        print('wine demo: %s' % error, file=sys.stderr)
        return 1


if __name__ == '__main__':
    sys.exit(main())
