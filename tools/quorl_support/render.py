"""quorl-render's pictures: the engine drawn by the rasterizer into memory
on the host, with no window system, browser or Wine in between; the
reference the pictures of the front ends are compared with."""
import subprocess

from PIL import Image


def render_picture(program, out, width, height, ticks, *options, timeout=120):
    """The picture (a Pillow RGB image) quorl-render writes to `out` after
    `ticks` ticks at width x height, with its options (--shape, --double,
    --max-size ...); a picture already at `out` is taken as it is."""
    if not out.is_file():
        subprocess.run([str(a) for a in (program, '--width', width, '--height', height, *options,
                                         '--ticks', ticks, out)],
                       check=True, capture_output=True, timeout=timeout)
    with Image.open(out) as picture:
        return picture.convert('RGB')
