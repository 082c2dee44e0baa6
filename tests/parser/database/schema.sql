-- Reference schema of the Supabase tables the parser library's upload writes, for the tests'
-- throw-away database. Column types accept what the upload sends: ids as 32-bit integers, the
-- time stamp as a text of whole milliseconds into bigint, the position as hexadecimal WKB into a
-- geometry without spatial reference, Booleans sent as 1 or 0. The value rows carry no foreign
-- keys, so that the tests' large uploads are not slowed by a check per row; the tests join
-- them to their measurement, set, quantity and sensor instead.

CREATE EXTENSION IF NOT EXISTS postgis;

CREATE TABLE systems (
    id serial PRIMARY KEY,
    system text NOT NULL
);

CREATE TABLE user_datasets (
    id serial PRIMARY KEY,
    name text NOT NULL,
    systems_id integer REFERENCES systems (id)
);

CREATE TABLE m_sets (
    id serial PRIMARY KEY,
    user_datasets_id integer NOT NULL REFERENCES user_datasets (id),
    label text NOT NULL,
    description text NOT NULL,
    raw boolean NOT NULL,
    synchronized boolean NOT NULL,
    processed boolean NOT NULL
);

CREATE TABLE units (
    id serial PRIMARY KEY,
    label text NOT NULL,
    label_ex text NOT NULL
);

CREATE TABLE sensors (
    id serial PRIMARY KEY,
    class_id text NOT NULL,
    e_id text NOT NULL,
    object_version text NOT NULL,
    sensor_config text NOT NULL
);

CREATE TABLE quantities (
    id serial PRIMARY KEY,
    units_id integer NOT NULL REFERENCES units (id),
    measure_label text NOT NULL,
    measure_descriptor text NOT NULL,
    measure_type text NOT NULL,
    synchronisation_method smallint NOT NULL CHECK (synchronisation_method BETWEEN 0 AND 3),
    measure_low double precision NOT NULL,
    measure_high double precision NOT NULL,
    measure_resolution double precision NOT NULL,
    measure_accuracy double precision NOT NULL
);

CREATE TABLE measurements (
    id serial PRIMARY KEY,
    v_t bigint NOT NULL,
    geom geometry(Point) NOT NULL
);

CREATE TABLE data (
    id serial PRIMARY KEY,
    measurements_id integer NOT NULL,
    m_sets_id integer NOT NULL,
    quantities_id integer NOT NULL,
    sensors_id integer NOT NULL,
    value double precision
);

-- Empties every table and makes the two datasets the tests upload into (ids 1 and 2).
CREATE FUNCTION velkor_test_reset() RETURNS void LANGUAGE sql AS $$
    TRUNCATE data, measurements, quantities, sensors, units, m_sets, user_datasets, systems RESTART IDENTITY CASCADE;
    INSERT INTO user_datasets (name) VALUES ('Survey north'), ('Survey south');
$$;

SELECT velkor_test_reset();
