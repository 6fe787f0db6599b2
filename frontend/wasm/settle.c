// The reduced-motion orbit's settling loop as a WebAssembly module: the loop
// of src/views/people/layout.ts (`settle`) with the repulsion and the
// collision of src/views/people/forces.ts, the same operations on the same
// doubles in the same order, so it comes to the very same layout bit for bit.
// WebAssembly has no fused multiply-add and the compiler is not allowed to
// reorder floating-point sums (no fast-math), so each line below rounds as
// its script twin does. Compiled code starts at full speed instead of
// running its first ticks in a script engine's slow tiers.
//
// Use: `layout_alloc(n, m)` gives the input block (x, y, vx, vy, fx, fy,
// ring, dot: n doubles each; then the links' sources and targets: m ints
// each), the caller fills it, `layout_begin(cx, cy)` readies the run,
// and each `layout_tick()` runs one tick and answers the heat. x, y, vx and
// vy then hold the layout. One tick per call lets the engine swap in its
// optimised code between calls.
//
// Freestanding: no C library, memory taken from the module's own heap.

typedef __SIZE_TYPE__ size_t;

extern unsigned char __heap_base;

// ---------------------------------------------------------------------------
// Memory: a bump heap, emptied by each layout_alloc.

static size_t heap_top;

static void *take(size_t bytes) {
  if (!heap_top) heap_top = (size_t)&__heap_base;
  size_t at = (heap_top + 15) & ~(size_t)15;
  size_t top = at + bytes;
  size_t have = __builtin_wasm_memory_size(0) * 65536;
  if (top > have) {
    size_t pages = (top - have + 65535) / 65536;
    if (__builtin_wasm_memory_grow(0, pages) == (size_t)-1) __builtin_trap();
  }
  heap_top = top;
  return (void *)at;
}

static double *doubles(size_t n) { return (double *)take(n * sizeof(double)); }
static int *ints(size_t n) { return (int *)take(n * sizeof(int)); }

/** An array of at least n numbers keeping the first `keep`; the old one is left behind. */
static double *widen_doubles(double *a, int *capacity, int n, int keep) {
  if (*capacity >= n) return a;
  int c = 2 * n;
  double *b = doubles((size_t)c);
  __builtin_memcpy(b, a, (size_t)keep * sizeof(double));
  *capacity = c;
  return b;
}
static int *widen_ints(int *a, int *capacity, int n, int keep) {
  if (*capacity >= n) return a;
  int c = 2 * n;
  int *b = ints((size_t)c);
  __builtin_memcpy(b, a, (size_t)keep * sizeof(int));
  *capacity = c;
  return b;
}

static inline int is_nan(double v) { return v != v; }
/** Whether a number counts as true in a script: neither 0 nor NaN. */
static inline int truthy(double v) { return v != 0 && v == v; }
/** A script's `a || b` on numbers. */
static inline double or_else(double a, double b) { return truthy(a) ? a : b; }

// ---------------------------------------------------------------------------
// The layout library's random source: a linear congruential generator from 1.
// The script computes it in doubles, where every step is exact (the product
// stays below 2^53), so 32-bit unsigned arithmetic gives the same numbers.

static unsigned rng_state;

static double random01(void) {
  rng_state = 1664525u * rng_state + 1013904223u;
  return (double)rng_state / 4294967296.0;
}

static double jiggle(void) { return (random01() - 0.5) * 1e-6; }

// ---------------------------------------------------------------------------
// The orbit's settings (ORBIT_FORCES in layout.ts).

#define LINK_DISTANCE 60.0
#define LINK_STRENGTH 0.12
#define CHARGE (-70.0)
#define CHARGE_REACH 220.0
#define THETA 1.5
#define RADIAL 0.9
#define COLLIDE_PAD 3.0
#define COLLIDE_ITERATIONS 2
#define ALPHA_DECAY 0.045
#define VELOCITY_DECAY 0.6

// ---------------------------------------------------------------------------
// The run's state.

static int n_bodies, n_links;
static double *px, *py, *pvx, *pvy, *pfx, *pfy, *ring, *radii;
static int *source, *target;
static double *bias;
static double centre_x, centre_y, alpha, max_radius;

// ---------------------------------------------------------------------------
// The quadtree (FlatTree in forces.ts): cells parent before child, each
// child's subtree before the next child's.

static int cell_capacity, kid_capacity;
static double *cell_x0, *cell_y0, *cell_w;
static int *cell_first, *cell_count, *cell_next, *kids, *order;
static int cells, kids_used;

static int new_cell(double x0, double y0, double w) {
  int q = cells++;
  if (q >= cell_capacity) {
    int n = q + 1 > 64 ? q + 1 : 64;
    int c;
    c = cell_capacity, cell_x0 = widen_doubles(cell_x0, &c, n, q);
    c = cell_capacity, cell_y0 = widen_doubles(cell_y0, &c, n, q);
    c = cell_capacity, cell_w = widen_doubles(cell_w, &c, n, q);
    c = cell_capacity, cell_first = widen_ints(cell_first, &c, n, q);
    c = cell_capacity, cell_count = widen_ints(cell_count, &c, n, q);
    c = cell_capacity, cell_next = widen_ints(cell_next, &c, n, q);
    cell_capacity = c;
  }
  cell_x0[q] = x0;
  cell_y0[q] = y0;
  cell_w[q] = w;
  return q;
}

static int take_kids(void) {
  int base = kids_used;
  kids_used += 4;
  kids = widen_ints(kids, &kid_capacity, kids_used, base);
  return base;
}

/** Moves the points order[from, to) whose coordinate c is below m before the others; where the others start. */
static int part(const double *c, int from, int to, double m) {
  int a = from;
  int b = to - 1;
  while (a <= b) {
    int i = order[a];
    if (c[i] < m) a++;
    else {
      order[a] = order[b];
      order[b--] = i;
    }
  }
  return a;
}

static int split(int from, int to, double x0, double y0, double w);

/** The split of a cell of two points: their quadrants alone decide it. */
static int split_pair(int q, int from, double x0, double y0, double w, double xm, double ym) {
  int a = order[from];
  int b = order[from + 1];
  int da = ((py[a] >= ym) << 1) | (px[a] >= xm);
  int db = ((py[b] >= ym) << 1) | (px[b] >= xm);
  if (da > db) {
    order[from] = b;
    order[from + 1] = a;
    int d = da;
    da = db;
    db = d;
  }
  int base = take_kids();
  for (int k = 0; k < 4; k++) kids[base + k] = -1;
  cell_first[q] = base;
  cell_count[q] = -1;
  double half = w / 2;
  if (da == db) {
    int both = split(from, from + 2, da & 1 ? xm : x0, da & 2 ? ym : y0, half);
    kids[base + da] = both;
    cell_next[q] = cells;
    return q;
  }
  int one = split(from, from + 1, da & 1 ? xm : x0, da & 2 ? ym : y0, half);
  kids[base + da] = one;
  int other = split(from + 1, from + 2, db & 1 ? xm : x0, db & 2 ? ym : y0, half);
  kids[base + db] = other;
  cell_next[q] = cells;
  return q;
}

static int split(int from, int to, double x0, double y0, double w) {
  int q = new_cell(x0, y0, w);
  int head = order[from];
  int coincident = 1;
  for (int k = from + 1; k < to && coincident; k++) coincident = px[order[k]] == px[head] && py[order[k]] == py[head];
  if (coincident) {
    cell_first[q] = from;
    cell_count[q] = to - from;
    cell_next[q] = q + 1;
    return q;
  }
  double xm = (x0 + (x0 + w)) / 2;
  double ym = (y0 + (y0 + w)) / 2;
  if (to - from == 2) return split_pair(q, from, x0, y0, w, xm, ym);
  int b2 = part(py, from, to, ym);
  int b1 = part(px, from, b2, xm);
  int b3 = part(px, b2, to, xm);
  int base = take_kids();
  cell_first[q] = base;
  cell_count[q] = -1;
  double half = w / 2;
  for (int k = 0; k < 4; k++) {
    int start = k == 0 ? from : k == 1 ? b1 : k == 2 ? b2 : b3;
    int stop = k == 0 ? b1 : k == 1 ? b2 : k == 2 ? b3 : to;
    int child = start == stop ? -1 : split(start, stop, k & 1 ? xm : x0, k & 2 ? ym : y0, half);
    kids[base + k] = child;
  }
  cell_next[q] = cells;
  return q;
}

/** Builds over the bodies whose places read as numbers; the root cell, or -1 for none. */
static int build_tree(void) {
  int n = n_bodies;
  double minX = __builtin_inf(), minY = __builtin_inf();
  double maxX = -__builtin_inf(), maxY = -__builtin_inf();
  int placed = 0;
  for (int i = 0; i < n; i++) {
    double xi = px[i];
    double yi = py[i];
    if (is_nan(xi) || is_nan(yi)) continue;
    order[placed++] = i;
    if (xi < minX) minX = xi;
    if (xi > maxX) maxX = xi;
    if (yi < minY) minY = yi;
    if (yi > maxY) maxY = yi;
  }
  cells = 0;
  kids_used = 0;
  if (!placed) return -1;
  double x0 = __builtin_floor(minX);
  double y0 = __builtin_floor(minY);
  double w = 1;
  while (maxX >= x0 + w || maxY >= y0 + w) w *= 2;
  return split(0, placed, x0, y0, w);
}

// ---------------------------------------------------------------------------
// Repulsion (Repulsion in forces.ts).

#define CELL 8
static double *cell_data;
static int cell_data_capacity;

static void repulsion(void) {
  const double strength = CHARGE;
  const double distanceMax2 = CHARGE_REACH * CHARGE_REACH;
  const double theta2 = THETA * THETA;
  const double distanceMin2 = 1;
  int n = n_bodies;
  int root = build_tree();
  if (root < 0) return;
  if (cell_data_capacity < CELL * cells) {
    cell_data_capacity = 2 * CELL * cells;
    cell_data = doubles((size_t)cell_data_capacity);
  }
  double *cell = cell_data;
  for (int q = cells - 1; q >= 0; q--) {
    int o = q * CELL;
    double left = cell_x0[q];
    double up = cell_y0[q];
    double width = cell_w[q];
    cell[o] = left;
    cell[o + 1] = up;
    cell[o + 2] = left + width;
    cell[o + 3] = up + width;
    cell[o + 4] = (width * width) / theta2;
    if (cell_count[q] >= 0) {
      cell[o + 5] = strength * (double)cell_count[q];
      cell[o + 6] = px[order[cell_first[q]]];
      cell[o + 7] = py[order[cell_first[q]]];
      continue;
    }
    double sum = 0, weight = 0, cx = 0, cy = 0;
    for (int k = 0; k < 4; k++) {
      int child = kids[cell_first[q] + k];
      if (child < 0) continue;
      int c = child * CELL;
      double v = cell[c + 5];
      double w = __builtin_fabs(v);
      if (truthy(w)) {
        sum += v;
        weight += w;
        cx += w * cell[c + 6];
        cy += w * cell[c + 7];
      }
    }
    cell[o + 5] = sum;
    cell[o + 6] = cx / weight;
    cell[o + 7] = cy / weight;
  }

  const double a = alpha;
  for (int i = 0; i < n; i++) {
    double xi = px[i];
    double yi = py[i];
    if (is_nan(xi) || is_nan(yi)) continue;
    double fx = pvx[i];
    double fy = pvy[i];
    int q = 0;
    while (q < cells) {
      int o = q * CELL;
      int skip = cell_next[q];
      double v = cell[o + 5];
      if (!truthy(v)) {
        q = skip;
        continue;
      }
      double x = cell[o + 6] - xi;
      double y = cell[o + 7] - yi;
      double l = x * x + y * y;
      if (cell[o + 4] < l) {
        if (l < distanceMax2) {
          if (x == 0) x = jiggle(), l += x * x;
          if (y == 0) y = jiggle(), l += y * y;
          if (l < distanceMin2) l = __builtin_sqrt(distanceMin2 * l);
          fx += (x * v * a) / l;
          fy += (y * v * a) / l;
        }
        q = skip;
        continue;
      }
      if (skip != q + 1) {
        double left = cell[o];
        double up = cell[o + 1];
        double right = cell[o + 2];
        double down = cell[o + 3];
        double ox = left > xi ? left - xi : xi > right ? xi - left - (right - left) : 0;
        double oy = up > yi ? up - yi : yi > down ? yi - up - (down - up) : 0;
        q = ox * ox + oy * oy >= distanceMax2 ? skip : q + 1;
        continue;
      }
      int leaf = q;
      q = skip;
      if (l >= distanceMax2) continue;
      int from = cell_first[leaf];
      int points = cell_count[leaf];
      if (points > 1 || order[from] != i) {
        if (x == 0) x = jiggle(), l += x * x;
        if (y == 0) y = jiggle(), l += y * y;
        if (l < distanceMin2) l = __builtin_sqrt(distanceMin2 * l);
      }
      for (int k = from; k < from + points; k++) {
        if (order[k] == i) continue;
        double push = (strength * a) / l;
        fx += x * push;
        fy += y * push;
      }
    }
    pvx[i] = fx;
    pvy[i] = fy;
  }
}

// ---------------------------------------------------------------------------
// Collision (Collision in forces.ts).

#define MAX_SIDE 256
static int *home, *members, *starts, *fill;
static int grid_capacity;

/** The grid column (or row) of a coordinate, clamped to the grid; 0 for one that does not read. */
static inline int slot(double v, double from, double side, int count) {
  double k = (v - from) / side;
  return k >= 0 ? (k < count ? (int)k : count - 1) : 0;
}

static void collision_pass(void) {
  int n = n_bodies;
  double minX = __builtin_inf(), minY = __builtin_inf();
  double maxX = -__builtin_inf(), maxY = -__builtin_inf();
  for (int i = 0; i < n; i++) {
    double x = px[i] + pvx[i];
    double y = py[i] + pvy[i];
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  }
  if (!(minX <= maxX && minY <= maxY)) return;
  double side = 2 * max_radius;
  double c_span = __builtin_floor((maxX - minX) / side) + 1;
  double r_span = __builtin_floor((maxY - minY) / side) + 1;
  int cols = c_span < MAX_SIDE ? (int)c_span : MAX_SIDE;
  int rows = r_span < MAX_SIDE ? (int)r_span : MAX_SIDE;
  int count = cols * rows;
  if (grid_capacity < count + 1) {
    grid_capacity = count + 1;
    starts = ints((size_t)grid_capacity);
    fill = ints((size_t)grid_capacity);
  }
  for (int h = 0; h <= count; h++) starts[h] = 0;
  for (int i = 0; i < n; i++) {
    int h = slot(py[i] + pvy[i], minY, side, rows) * cols + slot(px[i] + pvx[i], minX, side, cols);
    home[i] = h;
    starts[h + 1]++;
  }
  for (int h = 0; h < count; h++) starts[h + 1] += starts[h];
  for (int h = 0; h < count; h++) fill[h] = starts[h];
  for (int i = 0; i < n; i++) members[fill[home[i]]++] = i;

  for (int i = 0; i < n; i++) {
    double ri = radii[i];
    double ri2 = ri * ri;
    double xi = px[i] + pvx[i];
    double yi = py[i] + pvy[i];
    int c = slot(xi, minX, side, cols);
    int r = slot(yi, minY, side, rows);
    int left = c > 0 ? c - 1 : 0;
    int right = c + 1 < cols ? c + 1 : c;
    for (int rr = r > 0 ? r - 1 : 0; rr <= r + 1 && rr < rows; rr++) {
      // The row's cells side by side are one run of `members`, each cell's
      // bodies in list order: the script's walk cell by cell, skipping the
      // bodies up to this one, visits the same pairs in the same order.
      int stop = starts[rr * cols + right + 1];
      for (int k = starts[rr * cols + left]; k < stop; k++) {
        int j = members[k];
        if (j <= i) continue;
        double rj = radii[j];
        double reach = ri + rj;
        double x = xi - px[j] - pvx[j];
        double y = yi - py[j] - pvy[j];
        double l = x * x + y * y;
        if (l >= reach * reach) continue;
        if (x == 0) x = jiggle(), l += x * x;
        if (y == 0) y = jiggle(), l += y * y;
        l = __builtin_sqrt(l);
        l = (reach - l) / l;
        x *= l;
        y *= l;
        rj *= rj;
        double share = rj / (ri2 + rj);
        pvx[i] += x * share;
        pvy[i] += y * share;
        pvx[j] -= x * (1 - share);
        pvy[j] -= y * (1 - share);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The loop (settle in layout.ts).

__attribute__((export_name("layout_alloc"))) double *layout_alloc(int n, int m) {
  heap_top = 0;
  cell_capacity = kid_capacity = cell_data_capacity = grid_capacity = 0;
  double *block = doubles(8 * (size_t)n);
  int *links = ints(2 * (size_t)m);
  px = block;
  py = block + n;
  pvx = block + 2 * n;
  pvy = block + 3 * n;
  pfx = block + 4 * n;
  pfy = block + 5 * n;
  ring = block + 6 * n;
  radii = block + 7 * n;
  source = links;
  target = links + m;
  n_bodies = n;
  n_links = m;
  return block;
}

__attribute__((export_name("layout_begin"))) void layout_begin(double cx, double cy) {
  int n = n_bodies, m = n_links;
  centre_x = cx;
  centre_y = cy;
  for (int i = 0; i < n; i++) {
    if (!is_nan(pfx[i])) px[i] = pfx[i];
    if (!is_nan(pfy[i])) py[i] = pfy[i];
    int rest = is_nan(pvx[i]) || is_nan(pvy[i]);
    if (rest) pvx[i] = 0, pvy[i] = 0;
  }
  double *links = doubles((size_t)n);
  for (int i = 0; i < n; i++) links[i] = 0;
  for (int k = 0; k < m; k++) {
    links[source[k]]++;
    links[target[k]]++;
  }
  bias = doubles((size_t)m);
  for (int k = 0; k < m; k++) bias[k] = links[source[k]] / (links[source[k]] + links[target[k]]);
  max_radius = 0;
  for (int i = 0; i < n; i++) {
    radii[i] = radii[i] + COLLIDE_PAD;
    if (radii[i] > max_radius) max_radius = radii[i];
  }
  order = ints((size_t)n);
  home = ints((size_t)n);
  members = ints((size_t)n);
  rng_state = 1;
  alpha = 1;
}

__attribute__((export_name("layout_tick"))) double layout_tick(void) {
  int n = n_bodies, m = n_links;
  alpha += (0 - alpha) * ALPHA_DECAY;

  for (int k = 0; k < m; k++) {
    int s = source[k];
    int d = target[k];
    // The nudge is drawn only where the difference is 0 or NaN, as `||` would.
    double lx = px[d] + pvx[d] - px[s] - pvx[s];
    if (!truthy(lx)) lx = jiggle();
    double ly = py[d] + pvy[d] - py[s] - pvy[s];
    if (!truthy(ly)) ly = jiggle();
    double l = __builtin_sqrt(lx * lx + ly * ly);
    l = ((l - LINK_DISTANCE) / l) * alpha * LINK_STRENGTH;
    lx *= l;
    ly *= l;
    double b = bias[k];
    pvx[d] -= lx * b;
    pvy[d] -= ly * b;
    b = 1 - b;
    pvx[s] += lx * b;
    pvy[s] += ly * b;
  }

  repulsion();

  for (int i = 0; i < n; i++) {
    double dx = or_else(px[i] - centre_x, 1e-6);
    double dy = or_else(py[i] - centre_y, 1e-6);
    double r = __builtin_sqrt(dx * dx + dy * dy);
    double k = ((ring[i] - r) * RADIAL * alpha) / r;
    pvx[i] += dx * k;
    pvy[i] += dy * k;
  }

  if (n && max_radius > 0)
    for (int k = 0; k < COLLIDE_ITERATIONS; k++) collision_pass();

  for (int i = 0; i < n; i++) {
    if (is_nan(pfx[i])) px[i] += pvx[i] *= VELOCITY_DECAY;
    else px[i] = pfx[i], pvx[i] = 0;
    if (is_nan(pfy[i])) py[i] += pvy[i] *= VELOCITY_DECAY;
    else py[i] = pfy[i], pvy[i] = 0;
  }
  return alpha;
}
