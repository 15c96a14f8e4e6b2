#!/usr/bin/python3
"""An independent RTSP server for interoperability tests: GStreamer's RTSP server serving
H.264 (x264enc) and AAC (avenc_aac) at /desktop on 127.0.0.1:<port>.

Usage: gst_rtsp_server.py PORT [aggregate WIDTHxHEIGHT DUMPFILE]   (PORT 0: any free port)
With "aggregate" the pictures have the given size and eight slices each, all slices of a picture
go into one STAP-A packet with the marker set (rtph264pay aggregate-mode=zero-latency), and the
encoded H.264 stream is also written to DUMPFILE as it is sent.
Prints "ready <port>" on stdout once it listens; ends when stdin closes or after 300 seconds.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

PIPELINE = (
    "( videotestsrc is-live=true pattern=ball "
    "! video/x-raw,width=320,height=240,framerate=30/1 "
    "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 "
    "! video/x-h264,profile=baseline ! rtph264pay name=pay0 pt=96 config-interval=1 "
    "audiotestsrc is-live=true wave=sine "
    "! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=2 "
    "! avenc_aac ! rtpmp4gpay name=pay1 pt=97 )"
)

AGGREGATE_PIPELINE = (
    "( videotestsrc is-live=true pattern=ball "
    "! video/x-raw,width={w},height={h},framerate=30/1 "
    "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 option-string=slices=8 "
    "! video/x-h264,profile=baseline,stream-format=byte-stream ! tee name=t "
    "t. ! queue ! rtph264pay name=pay0 pt=96 config-interval=-1 aggregate-mode=zero-latency mtu=60000 "
    "t. ! queue ! filesink location={dump} sync=false buffer-mode=unbuffered )"
)


def main():
    if len(sys.argv) == 5 and sys.argv[2] == "aggregate":
        w, h = sys.argv[3].split("x")
        pipeline = AGGREGATE_PIPELINE.format(w=int(w), h=int(h), dump=sys.argv[4])
    elif len(sys.argv) == 2:
        pipeline = PIPELINE
    else:
        sys.stderr.write("usage: gst_rtsp_server.py PORT [aggregate WIDTHxHEIGHT DUMPFILE]\n")
        return 2
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(sys.argv[1])
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(pipeline)
    factory.set_shared(False)
    server.get_mount_points().add_factory("/desktop", factory)
    if server.attach(None) == 0:
        sys.stderr.write("cannot listen on port %s\n" % sys.argv[1])
        return 1
    loop = GLib.MainLoop()
    # End with the test: when stdin closes, or at the latest after 300 s.
    GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *a: loop.quit() or False)
    GLib.timeout_add_seconds(300, lambda: loop.quit() or False)
    print("ready %d" % server.get_bound_port(), flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
