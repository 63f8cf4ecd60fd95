// Where the process diagram draws each thing, by the keys of the plant's
// names tables: the one place that holds positions (diagram.js draws from
// it and refuses a name it does not place). Units are the SVG's own, on a
// canvas of `size`; an instrument tag is placed by its top-left corner,
// with `to` the point on the plant its leader line reaches.
'use strict';

const DIAGRAM_LAYOUT = {
  size: [1300, 745],
  // Vessels: a box each; `level` the key of the measurement drawn as its
  // liquid fill (percent of span).
  vessels: {
    feed_header: { x: 300, y: 280, w: 100, h: 50, label: 'feed header' },
    reactor:     { x: 500, y: 200, w: 150, h: 260, label: 'reactor', level: 'reactor_level' },
    separator:   { x: 760, y: 380, w: 170, h: 110, label: 'separator', level: 'separator_level' },
    stripper:    { x: 1030, y: 250, w: 110, h: 290, label: 'stripper', level: 'stripper_level' },
  },
  compressor: { x: 915, y: 120, r: 24, label: 'compressor' },
  // Streams: polylines in the direction of flow, by stream key.
  streams: {
    feed_1:            [[10, 140], [270, 140], [270, 292], [300, 292]],
    feed_2:            [[10, 305], [300, 305]],
    feed_3:            [[10, 470], [270, 470], [270, 318], [300, 318]],
    feed_4:            [[1295, 215], [1085, 215]],
    stripper_overhead: [[1085, 215], [1085, 40], [310, 40], [310, 280]],
    reactor_feed:      [[400, 305], [460, 305]],
    reactor_inflow:    [[460, 305], [500, 305]],
    reactor_outflow:   [[650, 420], [760, 420]],
    recycle:           [[915, 380], [915, 144], [891, 120], [340, 120], [340, 280]],
    purge:             [[800, 380], [800, 205]],
    separator_liquid:  [[930, 470], [1010, 470], [1010, 215], [1085, 215]],
    stripper_inflow:   [[1085, 215], [1085, 250]],
    product:           [[1085, 540], [1085, 600], [1295, 600]],
  },
  // Utility lines that are no process stream: coolants and heating medium.
  utilities: [
    [[540, 600], [540, 460]], [[610, 460], [610, 600]],
    [[780, 580], [780, 490]], [[830, 490], [830, 580]],
    [[1295, 500], [1140, 500]],
  ],
  // Valves: the glyph's centre, `label` the top-left of its key, position,
  // command and bar; `vertical` for a valve on an upright line.
  valves: {
    feed_1_valve:            { at: [60, 140], label: [16, 148] },
    feed_2_valve:            { at: [60, 305], label: [16, 313] },
    feed_3_valve:            { at: [60, 470], label: [16, 478] },
    feed_4_valve:            { at: [1230, 215], label: [1190, 223] },
    recycle_valve:           { at: [760, 120], label: [705, 66] },
    purge_valve:             { at: [800, 300], label: [700, 276], vertical: true },
    separator_valve:         { at: [965, 470], label: [934, 478] },
    product_valve:           { at: [1245, 600], label: [1195, 608] },
    stripper_heating_valve:  { at: [1230, 500], label: [1148, 508] },
    reactor_coolant_valve:   { at: [540, 530], label: [395, 506], vertical: true },
    separator_coolant_valve: { at: [780, 530], label: [622, 506], vertical: true },
    agitator_speed:          { at: [575, 185], label: [590, 140] },
  },
  // Instruments: measurements 1-22, each a tag of key and value.
  instruments: {
    feed_3_flow:            { at: [95, 430], to: [160, 470] },
    feed_1_flow:            { at: [95, 100], to: [160, 140] },
    feed_2_flow:            { at: [95, 265], to: [160, 305] },
    feed_4_flow:            { at: [1160, 175], to: [1180, 215] },
    recycle_flow:           { at: [420, 80], to: [470, 120] },
    reactor_feed_flow:      { at: [372, 236], to: [430, 305] },
    reactor_pressure:       { at: [510, 210] },
    reactor_level:          { at: [510, 290] },
    reactor_temp:           { at: [510, 250] },
    purge_flow:             { at: [810, 190], to: [800, 210] },
    separator_temp:         { at: [768, 384] },
    separator_level:        { at: [768, 444] },
    separator_pressure:     { at: [768, 414] },
    separator_underflow:    { at: [860, 545], to: [990, 470] },
    stripper_level:         { at: [1036, 330] },
    header_pressure:        { at: [300, 336], to: [350, 330] },
    product_flow:           { at: [1150, 560], to: [1150, 600] },
    stripper_temp:          { at: [1036, 290] },
    stripper_heating:       { at: [1160, 460], to: [1190, 500] },
    compressor_work:        { at: [948, 134], to: [935, 128] },
    reactor_coolant_temp:   { at: [560, 605], to: [610, 595] },
    separator_coolant_temp: { at: [722, 605], to: [830, 575] },
  },
  // Analyzers: the composition measurements in a box each, the box's
  // top-left, its columns, the point of the stream it samples, and the
  // first and last measurement key it shows.
  analyzers: [
    { label: 'reactor feed analyzer', at: [10, 665], columns: 2, to: [440, 305], first: 'reactor_feed_x1', last: 'reactor_feed_x6' },
    { label: 'purge analyzer', at: [460, 665], columns: 2, to: [800, 230], first: 'purge_x1', last: 'purge_x8' },
    { label: 'product analyzer', at: [870, 665], columns: 2, to: [1085, 580], first: 'product_x4', last: 'product_x8' },
  ],
};
