#!/usr/bin/env python3
"""ZentrelLoader.exe, the Win32 launcher, as a real process under Wine on a private Xvfb
display, driven with xdotool and read from the screen: the window's size, position and title,
its pictures, the flat buttons' bevels, presses that end outside, Exit, the single instance,
an update from a loopback HTTP server, and the answers of the message boxes (which need a
display).

Usage: window_test.py BUILD_DIR [unittest arguments]. BUILD_DIR is the Windows build tree:
its ZentrelLoader.exe, the bitmaps made from the art, and its Wine prefix (made by the CTest
fixture), which the tests copy so that their wineserver and X display are their own.
"""
import http.server
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xscreen  # noqa: E402

BUILD = None
ENV = None
DISPLAY = None
FBDIR = None
_started = []  # processes of the module (Xvfb), ended by tearDownModule

SCREEN_W, SCREEN_H = 1024, 768
LEFT, TOP = (SCREEN_W - 480) // 2, (SCREEN_H - 360) // 2  # the window, centred
LIGHT, DARK = (183, 91, 0), (125, 63, 0)  # the flat buttons' bevel edges
YELLOW = (255, 255, 0)


def artefacts():
    path = os.path.join(BUILD, 'test-artifacts', 'winlauncher')
    os.makedirs(path, exist_ok=True)
    return path


def bitmap(name):
    return xscreen.read_bmp(os.path.join(BUILD, 'winlauncher', name + '.bmp'))


def screen():
    return xscreen.read_screen(os.path.join(FBDIR, 'Xvfb_screen0'))


def xdo(*args):
    subprocess.run(['xdotool'] + [str(a) for a in args], env=ENV, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def windows_titled(title):
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^%s$' % title],
                           env=ENV, capture_output=True, text=True)
    return found.stdout.split()


def wait_for(predicate, timeout=30.0, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def setUpModule():
    start_session(sys.argv[1])


def start_session(build):
    """The module's display and Wine session for the build tree build (the benchmark in
    bench/winlauncher uses them too); stop_session ends them."""
    global BUILD, ENV, DISPLAY, FBDIR
    BUILD = os.path.abspath(build)
    work = tempfile.mkdtemp(prefix='winlauncher-', dir=os.path.join(BUILD, 'test-home', 'tmp'))
    FBDIR = os.path.join(work, 'fb')
    os.makedirs(FBDIR)
    read, write = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0',
                             '%dx%dx24' % (SCREEN_W, SCREEN_H), '-fbdir', FBDIR, '-br',
                             '-nolisten', 'tcp'], pass_fds=[write],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _started.append(xvfb)
    os.close(write)
    with os.fdopen(read) as numbers:
        DISPLAY = ':' + numbers.readline().strip()
    # A copy of the build's prefix: a wineserver of its own, whose desktop uses this display.
    # The programs and libraries of the prefix are only read: they are linked, not copied; the
    # registry files, which the server rewrites, are copied.
    prefix = os.path.join(work, 'wine')

    def link_or_copy(source, target):
        if source.endswith('.reg'):
            shutil.copy2(source, target)
        else:
            os.link(source, target)

    shutil.copytree(os.path.join(BUILD, 'wine'), prefix, symlinks=True,
                    copy_function=link_or_copy)
    home = os.path.join(work, 'home')
    os.makedirs(home)
    ENV = dict(os.environ, DISPLAY=DISPLAY, WINEPREFIX=prefix, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, 'config'), WINEDEBUG='-all',
               WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d')
    ENV.pop('WAYLAND_DISPLAY', None)
    subprocess.run(['wineserver', '-p'], env=ENV, check=False)
    setUpModule.work = work


def tearDownModule():
    stop_session()


def stop_session():
    if ENV is not None:
        subprocess.run(['wineserver', '-k'], env=ENV, check=False)
        subprocess.run(['wineserver', '-w'], env=ENV, check=False)
    for process in _started:
        process.terminate()
        process.wait(10)
    work = getattr(setUpModule, 'work', None)
    if work:
        shutil.rmtree(work, ignore_errors=True)


def read_reports(path):
    """The layouts a launcher reported into the file path (ZEN_LAUNCHER_REPORT) so far: a list
    of (event, {name: fields}), event "painted" or "done"."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return []
    result, layout = [], {}
    for line in text.splitlines():
        if line in ('painted', 'done'):
            result.append((line, layout))
            layout = {}
        elif line:
            name, _, rest = line.partition(' ')
            layout[name] = rest
    return result


class Launcher:
    """A copy of ZentrelLoader.exe in a fresh installation directory with its data file, run
    under Wine; its layout report read from ZEN_LAUNCHER_REPORT."""

    def __init__(self, data=None, install=None):
        self.install = install or tempfile.mkdtemp(dir=setUpModule.work)
        self.exe = os.path.join(self.install, 'ZentrelLoader.exe')
        if not os.path.exists(self.exe):
            shutil.copy(os.path.join(BUILD, 'winlauncher', 'ZentrelLoader.exe'), self.exe)
        if data is not None:
            with open(os.path.join(self.install, 'ZentrelLoader.dat'), 'w') as out:
                out.write(data)
        self.report = os.path.join(self.install, 'report-%d.txt' % time.monotonic_ns())
        env = dict(ENV, ZEN_LAUNCHER_REPORT='Z:' + self.report)
        self.process = subprocess.Popen(['wine', self.exe], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def reports(self):
        """The layouts reported so far: a list of (event, {name: fields})."""
        return read_reports(self.report)

    def wait_report(self, event, count=1, timeout=60.0):
        self.assert_ok(wait_for(
            lambda: sum(1 for e, _ in self.reports() if e == event) >= count, timeout),
            'no "%s" report from the launcher' % event)
        return [layout for e, layout in self.reports() if e == event][count - 1]

    def assert_ok(self, condition, message):
        if not condition:
            self.kill()
            raise AssertionError(message)

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout=30):
        return self.process.wait(timeout)

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait(10)


def click(x, y):
    xdo('mousemove', LEFT + x, TOP + y, 'click', '1')


def exit_picture(image, name=None):
    """Columns 4 to 13 of the Exit picture (those left of the pointer, which is on Exit at
    column 17, since Xvfb draws the pointer into its screen; the first four lie under Help),
    from the screen or from the bitmap called name."""
    if name is None:
        return image.region(LEFT + 449, TOP, 10, 35)
    return bitmap(name).region(4, 0, 10, 35)


class WindowTest(unittest.TestCase):
    def setUp(self):
        xdo('mousemove', 5, 5)  # away from the window

    def test_window_size_position_title_pictures_and_exit(self):
        launcher = Launcher()
        self.addCleanup(launcher.kill)
        painted = launcher.wait_report('painted')
        self.assertEqual(painted['window'], '%d %d 480 360 1' % (LEFT, TOP))
        self.assertEqual(painted['btnPlay'], '328 248 105 33 1 Play Quelmar')
        self.assertEqual(painted['btnHome'], '35 248 105 33 1 Home Page')
        self.assertEqual(painted['btnUpdate'], '182 248 105 33 1 Update')
        self.assertEqual(painted['lblFileName'], '75 192 331 25 0 ')
        self.assertEqual(len(windows_titled('Zentrel')), 1)
        # The screen shows the background picture where no button draws, and the two picture
        # buttons at the top right, pixel for pixel. (Wine may put the pointer in the middle of
        # the screen, where Xvfb would draw it over the window: it is moved away first.)
        xdo('mousemove', 5, 5)
        background = bitmap('background')
        self.assertTrue(wait_for(
            lambda: screen().region(LEFT, TOP, 300, 240) == background.region(0, 0, 300, 240), 10))
        shot = screen()
        shot.save_png(os.path.join(artefacts(), 'launcher.png'))
        shot.save_png(os.path.join(artefacts(), 'launcher-window.png'), LEFT, TOP, 480, 360)
        self.assertEqual(shot.region(LEFT + 449, TOP, 31, 35),
                         bitmap('exit_up').region(4, 0, 31, 35))
        self.assertEqual(shot.region(LEFT + 416, TOP, 33, 34),
                         bitmap('help_up').region(0, 0, 33, 34))
        self.assertEqual(shot.pixel(LEFT - 1, TOP - 1), (0, 0, 0))  # outside: the black root

        # A press on Exit shows the pressed picture; ending it outside runs nothing and shows
        # the normal picture again. A click ends the program with code 0.
        xdo('mousemove', LEFT + 462, TOP + 17, 'mousedown', '1')
        self.assertTrue(wait_for(lambda: exit_picture(screen()) == exit_picture(None, 'exit_down'),
                                 10))
        xdo('mousemove', 300, 300, 'mouseup', '1')
        self.assertTrue(wait_for(lambda: exit_picture(screen()) == exit_picture(None, 'exit_up'),
                                 10))
        time.sleep(0.5)
        self.assertTrue(launcher.alive())
        click(462, 17)
        self.assertEqual(launcher.wait(), 0)

    def test_flat_button_bevels_follow_pointer_and_press(self):
        launcher = Launcher()
        self.addCleanup(launcher.kill)
        launcher.wait_report('painted')
        background = bitmap('background')
        left, top, right, bottom = LEFT + 328, TOP + 248, LEFT + 328 + 104, TOP + 248 + 32

        def edges():
            s = screen()
            return (s.pixel(left, top), s.pixel(left, bottom - 5), s.pixel(right, bottom),
                    s.pixel(right - 5, bottom))

        normal = (background.pixel(328, 248), background.pixel(328, 275),
                  background.pixel(432, 280), background.pixel(427, 280))
        self.assertEqual(edges(), normal)  # pointer away: no bevel
        xdo('mousemove', left + 50, top + 16)
        self.assertTrue(wait_for(lambda: edges() == (LIGHT, LIGHT, DARK, DARK), 10), edges())
        xdo('mousedown', '1')
        self.assertTrue(wait_for(lambda: edges() == (DARK, DARK, LIGHT, LIGHT), 10), edges())
        # Held and moved off: the bevel goes; released there: no command (Play would show its
        # box, a second window titled Zentrel).
        xdo('mousemove', 100, 100)
        self.assertTrue(wait_for(lambda: edges() == normal, 10), edges())
        xdo('mouseup', '1')
        time.sleep(1.0)
        self.assertEqual(len(windows_titled('Zentrel')), 1)
        # A click runs Play: no game is configured, so the plain box appears; Enter closes it.
        click(380, 264)
        self.assertTrue(wait_for(lambda: len(windows_titled('Zentrel')) == 2, 10))
        xdo('key', 'Return')
        self.assertTrue(wait_for(lambda: len(windows_titled('Zentrel')) == 1, 10))
        self.assertTrue(launcher.alive())
        launcher.kill()

    def test_second_instance_ends_at_once_and_the_first_goes_on(self):
        first = Launcher('[zentrel]\nplaybtn=Play the Game\n')
        self.addCleanup(first.kill)
        painted = first.wait_report('painted')
        self.assertEqual(painted['btnPlay'], '328 248 105 33 1 Play the Game')
        start = time.monotonic()
        second = Launcher(install=first.install)
        self.assertEqual(second.wait(30), 0)
        self.assertLess(time.monotonic() - start, 15)
        self.assertEqual(second.reports(), [])  # no window: nothing reported
        self.assertTrue(first.alive())
        self.assertEqual(len(windows_titled('Zentrel')), 1)
        first.kill()


class BoxTest(unittest.TestCase):
    def test_boxes_answer_enter_esc_and_close(self):
        # The boxes' answers are tested by win32_launcher_tests (tests/win32), which skips that
        # test without a display: it runs here on this module's display.
        exe = os.path.join(BUILD, 'tests', 'win32', 'win32_launcher_tests.exe')
        if not os.path.exists(exe):
            self.skipTest('win32_launcher_tests.exe is not built')
        # Into a file, not a pipe: Wine's own processes started with it would hold a pipe open.
        with tempfile.TemporaryFile(mode='w+', dir=setUpModule.work) as output:
            run = subprocess.run(
                ['wine', exe, '--gtest_filter=Win32LauncherBoxes.AnswersOfEnterEscAndClose'],
                env=ENV, stdout=output, stderr=subprocess.STDOUT, timeout=300)
            output.seek(0)
            text = output.read()
        self.assertEqual(run.returncode, 0, text[-3000:])
        self.assertIn('[  PASSED  ] 1 test.', text)


class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class _Slow(_Quiet):
    """Serves /slow.bin: SLOW_SIZE bytes in 16 KiB blocks, 0.2 s apart; started is set once
    the first block is out."""
    started = threading.Event()

    def do_GET(self):
        if self.path != '/slow.bin':
            return super().do_GET()
        self.send_response(200)
        self.send_header('Content-Length', str(SLOW_SIZE))
        self.end_headers()
        for _ in range(SLOW_SIZE // 16384):
            self.wfile.write(b'z' * 16384)
            self.wfile.flush()
            _Slow.started.set()
            time.sleep(0.2)


SLOW_SIZE = 40 * 16384


def serve(root):
    """An HTTP server for the folder root on a free loopback port, and its address."""
    handler = lambda *a, **k: _Slow(*a, directory=root, **k)  # noqa: E731
    server = socketserver.ThreadingTCPServer(('127.0.0.1', 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, 'http://127.0.0.1:%d' % server.server_address[1]


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


class UpdateTest(unittest.TestCase):
    def test_update_from_a_loopback_server_installs_the_files(self):
        root = tempfile.mkdtemp(dir=setUpModule.work)
        install = tempfile.mkdtemp(dir=setUpModule.work)
        payload = bytes((i * 7) % 251 for i in range(300000))
        with open(os.path.join(root, 'game.pak'), 'wb') as out:
            out.write(payload)
        server, base = serve(root)
        try:
            target = os.path.join(install, 'data')
            with open(os.path.join(root, 'update.ini'), 'w') as out:
                out.write('[files]\ncount=1\n[file1]\nurl=%s/game.pak\ntargetdir=%s\n'
                          % (base, windows_path(target)))
            launcher = Launcher('[Zentrel]\nUpdate=%s/update.ini\n' % base, install=install)
            self.addCleanup(launcher.kill)
            launcher.wait_report('painted')
            click(182 + 52, 248 + 16)
            done = launcher.wait_report('done', timeout=90)
            with open(os.path.join(target, 'game.pak'), 'rb') as got:
                self.assertEqual(got.read(), payload)
            # Back on the normal screen; the hidden labels keep the last progress report.
            self.assertEqual(done['btnPlay'], '328 248 105 33 1 Play Quelmar')
            self.assertEqual(done['imgUpdate'], '46 120 388 186 0')
            self.assertEqual(done['lblprogress'], '75 258 331 13 0 300000 of 300000')
            self.assertTrue(done['lblFileName'].endswith('game.pak'), done['lblFileName'])
            launcher.kill()
        finally:
            server.shutdown()
            server.server_close()

    def test_exit_during_a_run_ends_after_it_and_cancels_its_question(self):
        # Exit while a file is being fetched: the run goes on to its end, the restart question
        # it asks then is answered as cancelled without a box (no handover), and the program
        # ends with 0 once the Update command has returned.
        root = tempfile.mkdtemp(dir=setUpModule.work)
        install = tempfile.mkdtemp(dir=setUpModule.work)
        _Slow.started.clear()
        server, base = serve(root)
        try:
            target = os.path.join(install, 'data')
            exe = windows_path(os.path.join(install, 'ZentrelLoader.exe'))
            with open(os.path.join(root, 'update.ini'), 'w') as out:
                out.write('[application]\nappupdate=1\nappname=%s\nappcomps={APP}\\slow.bin\n'
                          '[files]\ncount=1\n[file1]\nurl=%s/slow.bin\ntargetdir=%s\n'
                          % (exe, base, windows_path(target)))
            launcher = Launcher('[Zentrel]\nUpdate=%s/update.ini\n' % base, install=install)
            self.addCleanup(launcher.kill)
            launcher.wait_report('painted')
            with open(launcher.exe, 'rb') as f:
                original = f.read()
            click(182 + 52, 248 + 16)
            self.assertTrue(_Slow.started.wait(60))
            # The update screen: the panel's picture, and the gauge filling from the left in
            # pale yellow on black while the file comes in.
            panel = bitmap('update_panel')
            xdo('mousemove', 5, 5)
            self.assertTrue(wait_for(lambda: screen().region(LEFT + 46, TOP + 120, 388, 60) ==
                                     panel.region(0, 0, 388, 60), 20))
            # (Full at first: the control file's own transfer was reported, 305 of 305.)
            def gauge():
                shot = screen()
                return [shot.pixel(LEFT + x, TOP + 263) for x in (75, 76, 404)]

            self.assertTrue(wait_for(lambda: gauge() == [(0, 0, 0), (255, 248, 179), (0, 0, 0)],
                                     20), gauge())
            click(462, 17)  # Exit, on the update screen
            self.assertEqual(launcher.wait(120), 0)
            self.assertEqual(os.path.getsize(os.path.join(target, 'slow.bin')), SLOW_SIZE)
            # Reported twice: after Exit (inside the run) and after the Update command.
            done = launcher.wait_report('done', count=2)
            self.assertEqual(done['lblprogress'], '75 258 331 13 0 %d of %d'
                             % (SLOW_SIZE, SLOW_SIZE))
            with open(launcher.exe, 'rb') as f:
                self.assertEqual(f.read(), original)  # no self-updater ran
            self.assertFalse(windows_titled('Confirm'))
        finally:
            server.shutdown()
            server.server_close()

    def test_self_update_replaces_and_restarts_the_launcher(self):
        # The new launcher: the program with bytes after its image (it still runs), published
        # in SZDD form as ZentrelLoader.ex_ by the build's szddpack.
        szddpack = os.path.join(BUILD, 'host-tools', 'szddpack', 'szddpack')
        if not os.path.exists(szddpack):
            self.skipTest('the build has no szddpack of its own')
        root = tempfile.mkdtemp(dir=setUpModule.work)
        install = tempfile.mkdtemp(dir=setUpModule.work)
        marker = b'\0new launcher build\0'
        with open(os.path.join(BUILD, 'winlauncher', 'ZentrelLoader.exe'), 'rb') as f:
            new = f.read() + marker
        with open(os.path.join(root, 'ZentrelLoader.exe'), 'wb') as out:
            out.write(new)
        subprocess.run([szddpack, '--last-char', 'e', os.path.join(root, 'ZentrelLoader.exe'),
                        os.path.join(root, 'ZentrelLoader.ex_')], check=True)
        server, base = serve(root)
        try:
            exe = windows_path(os.path.join(install, 'ZentrelLoader.exe'))
            with open(os.path.join(root, 'update.ini'), 'w') as out:
                out.write('[application]\nappupdate=1\nappname=%s\nappcomps={APP}\\'
                          'ZentrelLoader.ex_\n[files]\ncount=1\n[file1]\nurl=%s/'
                          'ZentrelLoader.ex_\ntargetdir={APP}\n' % (exe, base))
            launcher = Launcher('[Zentrel]\nUpdate=%s/update.ini\n' % base, install=install)
            self.addCleanup(launcher.kill)
            launcher.wait_report('painted')
            click(182 + 52, 248 + 16)
            # The restart question: Yes.
            self.assertTrue(wait_for(lambda: windows_titled('Confirm'), 60))
            time.sleep(0.5)
            screen().save_png(os.path.join(artefacts(), 'launcher-update.png'),
                              LEFT, TOP, 480, 360)  # the update screen under the question
            xdo('key', 'Return')
            # The launcher ends; the self-updater installs the new program and starts it, which
            # reports its first frame into the same report (the environment is inherited).
            self.assertEqual(launcher.wait(60), 0)
            restarted = launcher.wait_report('painted', count=2, timeout=90)
            self.assertEqual(restarted['window'], '%d %d 480 360 1' % (LEFT, TOP))
            with open(os.path.join(install, 'ZentrelLoader.exe'), 'rb') as f:
                self.assertTrue(f.read().endswith(marker))
            self.assertEqual(len(windows_titled('Zentrel')), 1)
        finally:
            server.shutdown()
            server.server_close()
            # The restarted launcher is no child of ours: ended with the other Wine programs.
            subprocess.run(['wineserver', '-k'], env=ENV, check=False)
            subprocess.run(['wineserver', '-w'], env=ENV, check=False)
            subprocess.run(['wineserver', '-p'], env=ENV, check=False)


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
